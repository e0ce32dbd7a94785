// Helpers shared by the tests: temporary folders, whole-file reads, and runs
// of the real program with its answers on standard input.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvora::testing {

// A fresh folder under the system's temporary directory, removed at destruction.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

std::string readFile(const std::filesystem::path& file);

// Everything written to an open stream so far, read from its start.
std::string streamText(std::FILE* file);

// The same text with CR LF line ends.
std::string withCrlfLineEnds(const std::string& text);
void writeFile(const std::filesystem::path& file, const std::string& text);

struct RunResult {
    int exitStatus;      // -1 when the program did not exit normally
    std::string console; // standard output
    std::string errors;  // standard error
};

// Runs the zelvora binary in `workDir` with `answers` on standard input.
// `launcher`, when given, is a command that receives the binary as its arguments and
// execs it (a script that sets a limit first, say).
// `arguments`, when given, follow the binary's name (each one word, blanks and quotes included).
RunResult runProgram(const std::string& answers, const std::filesystem::path& workDir,
                     const std::string& launcher = "", const std::vector<std::string>& arguments = {});

// Runs the zelvora binary in `workDir` with `arguments` and nothing on standard input.
RunResult runCommand(const std::vector<std::string>& arguments, const std::filesystem::path& workDir);

std::string fixturePath(const std::string& name);
std::string examplePath(const std::string& name);

} // namespace zelvora::testing
