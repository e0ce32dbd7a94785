// The real program driven one answer at a time: its console is read as it comes, so that a
// test can act between two prompts (change the input, send a signal, look at its open files).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zelvora::testing {

struct Ending {
    int exitStatus; // -1 when a signal ended the program
    int signal;     // the signal that ended it, or 0
};

class InteractiveRun {
public:
    // Starts the binary in `workDir` with `environment` (NAME, value) added to the test's own.
    explicit InteractiveRun(const std::filesystem::path& workDir,
                            const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~InteractiveRun(); // a program still running is killed
    InteractiveRun(const InteractiveRun&) = delete;
    InteractiveRun& operator=(const InteractiveRun&) = delete;

    // Reads the console until it holds `text` after what earlier waits consumed; false when the
    // program ends or `seconds` pass first.
    bool waitFor(const std::string& text, int seconds = 120);
    // Writes to the program's standard input; false once the program has stopped reading.
    bool send(const std::string& text);
    // Writes `count` copies of `byte`, a megabyte at a time.
    bool sendRepeated(char byte, std::uint64_t count);
    void signal(int number) const;
    // Ends the console input, reads the console to its end and waits for the program; one
    // still running after `seconds` is killed.
    Ending finish(int seconds = 300);

    pid_t pid() const { return child; }
    const std::string& console() const { return output; }
    std::string errors() const; // standard error, as far as written

private:
    bool readSome(int milliseconds);
    void closeInput();

    pid_t child = -1;
    int toProgram = -1;
    int fromProgram = -1;
    std::filesystem::path errorFile;
    std::string output;
    std::size_t searchedUpTo = 0;
};

} // namespace zelvora::testing
