/*
 * Runs the program under test through the shell and hands back its exit status and output as
 * strings, beside small helpers that build inputs and read results. A run writes the answers to a
 * file in a temporary folder of its own, redirects the three standard streams to files there, and
 * reads the output back before that folder is removed. The text helpers work on strings in memory,
 * so a test can chain them on what a run returned.
 */
#include "support/test_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace zelvora::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvora-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this
    // call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports a failed removal there and does not throw out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string readFile(const std::filesystem::path& file) {
    // Binary mode keeps CR LF as it is; a file that cannot be opened reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string streamText(std::FILE* file) {
    // Between writing and reading one stream, C requires a flush or a reposition.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return text;
}

std::string withCrlfLineEnds(const std::string& text) {
    std::string converted;
    for (char c : text) {
        if (c == '\n') converted += '\r';
        converted += c;
    }
    return converted;
}

void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// One word for the shell, whatever it holds.
static std::string shellQuoted(const std::string& word) {
    // Inside single quotes only the quote itself is special: it's becomes 'it'\''s', and an empty
    // word becomes '', still an argument.
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

RunResult runProgram(const std::string& answers, const std::filesystem::path& workDir,
                     const std::string& launcher, const std::vector<std::string>& arguments) {
    TempDir io;
    writeFile(io / "stdin", answers);
    std::ostringstream command;
    // exec puts the program in the shell's place, so death by a signal reaches the status below as
    // such and gives -1, not a shell's exit code. If cd fails, nothing is run.
    command << "cd '" << workDir.string() << "' && exec " << launcher << " '" << ZELVORA_BINARY << "'";
    for (const std::string& argument : arguments) command << " " << shellQuoted(argument);
    command << " <'" << (io / "stdin").string() << "' >'" << (io / "stdout").string() << "' 2>'"
            << (io / "stderr").string() << "'";
    int status = std::system(command.str().c_str());
    RunResult result{};
    result.exitStatus = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    result.console = readFile(io / "stdout");
    result.errors = readFile(io / "stderr");
    return result;
}

RunResult runCommand(const std::vector<std::string>& arguments, const std::filesystem::path& workDir) {
    return runProgram("", workDir, "", arguments);
}

PlainRecords plainRecords(const std::string& path) {
    std::ifstream in(path);
    std::string title, position;
    std::getline(in, title);
    int nLines = 0;
    PlainRecords records;
    in >> nLines >> records.nSites;
    for (int s = 0; s < records.nSites; ++s) in >> position;
    for (int i = 0; i < nLines; ++i) {
        std::string name, genotype;
        in >> name >> genotype;
        records.names.push_back(name);
        records.genotypes.push_back(genotype);
    }
    return records;
}

std::string fixturePath(const std::string& name) { return std::string(ZELVORA_FIXTURES) + "/" + name; }
std::string examplePath(const std::string& name) { return std::string(ZELVORA_EXAMPLES) + "/" + name; }

std::string withoutMinutes(const std::string& report) {
    // The number is four characters, blank-padded, before the point, as in "   0.1"; a report
    // without this sentence comes back unchanged.
    static const std::regex minutes(R"(Permutation test completed in [ 0-9]{3}[0-9]\.[0-9] minute\(s\)\.)");
    return std::regex_replace(report, minutes, "Permutation test completed in M minute(s).");
}

std::string manyRecords(int records) {
    std::string text = "More records than the permutation test takes\n" + std::to_string(records) + "\n1\n5\n";
    // An odd count gives west the extra record: 5 makes 2 east and 3 west.
    for (int r = 1; r <= records; ++r) text += (r <= records / 2 ? "east A\n" : "west C\n");
    return text;
}

// GoogleTest finds this by argument-dependent lookup and shows the case's name as the parameter's
// value.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

void placeInput(const InputCase& c, const std::filesystem::path& file) {
    // copy_file throws when the target exists, while writeFile replaces it.
    if (c.isPath) std::filesystem::copy_file(c.input, file);
    else writeFile(file, c.input);
}

std::vector<std::map<std::string, std::string>> tableRows(const std::string& text) {
    std::vector<std::map<std::string, std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> header;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t')) fields.push_back(field);
        if (header.empty()) {
            header = fields;
            continue;
        }
        std::map<std::string, std::string> row;
        // A row shorter than the header has no entry for the columns it lacks, and fields beyond
        // the header are dropped.
        for (std::size_t f = 0; f < fields.size() && f < header.size(); ++f) row[header[f]] = fields[f];
        rows.push_back(row);
    }
    return rows;
}

} // namespace zelvora::testing
