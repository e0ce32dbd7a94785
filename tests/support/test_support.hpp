// Helpers shared by the tests: temporary folders, whole-file reads, and runs
// of the real program with its answers on standard input.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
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

// The records of an input as a plain stream reader sees them (the counts are decimal in the
// fixtures, the site positions need not be): a reference beside the program's own reader.
struct PlainRecords {
    int nSites = 0;
    std::vector<std::string> names;
    std::vector<std::string> genotypes;
};

PlainRecords plainRecords(const std::string& path);

std::string fixturePath(const std::string& name);
std::string examplePath(const std::string& name);

// A report with the elapsed minutes of its permutation test masked: the one part of a report
// that is not reproducible (a loaded machine can take 0.1 minute where another took 0.0).
std::string withoutMinutes(const std::string& report);

// An input of `records` one-site records in two populations: past 1649 records, more than the
// permutation test takes, while the F-statistics take any number.
std::string manyRecords(int records);

// One input of a table of end-to-end cases: a file (a fixture or an example) or the text itself.
struct InputCase {
    const char* name;
    std::string input;
    bool isPath;
};

void PrintTo(const InputCase& c, std::ostream* os);

// Puts the case's input at `file`, copied or written.
void placeInput(const InputCase& c, const std::filesystem::path& file);

// The rows of a tab-separated table, each field by its column's name (the header's).
std::vector<std::map<std::string, std::string>> tableRows(const std::string& text);

} // namespace zelvora::testing
