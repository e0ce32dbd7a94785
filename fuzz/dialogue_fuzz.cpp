// Fuzz target for the dialogue: any byte string as the console's answers (file names, the
// permutation prompt's answer, and whatever follows), in a folder that holds the examples and
// the test inputs under their own names. Every case must end with one of the exit statuses,
// without reading or writing past a buffer.
//
// Built with ZELVORA_FUZZ_COMMAND_LINE, the same for the command line: the case is the list of
// arguments after the program's name, set off by NUL bytes.
//
// The run may only touch its own folder: a case with a '/' anywhere is skipped (it could name
// a path outside), and after each run every file the run created or replaced is undone.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "base/exit_status.hpp"
#include "cli/dialogue.hpp"

namespace {

std::string folder;  // the fuzzer's own, removed at its exit
std::string box;     // the folder the dialogue runs in, inside it
std::string answers; // the console input of one case, beside the folder
std::map<std::string, std::string> inputs; // name in the folder -> its bytes

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The folder as it was before the case: the inputs as they were, nothing else.
void restoreBox() {
    DIR* dir = opendir(".");
    if (dir == nullptr) std::abort();
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto input = inputs.find(name);
        if (input == inputs.end()) unlink(name.c_str());
        else if (fileText(name) != input->second) writeText(name, input->second);
    }
    closedir(dir);
    for (const auto& [name, text] : inputs) {
        struct stat info {};
        if (stat(name.c_str(), &info) != 0) writeText(name, text);
    }
}

void removeFolder() {
    inputs.clear();
    restoreBox();
    rmdir(box.c_str());
    unlink(answers.c_str());
    rmdir(folder.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* list = std::getenv("ZELVORA_FUZZ_INPUTS"); // files to offer, one per line
    char made[] = "/tmp/zelvora-dialogue-fuzz.XXXXXX";
    if (list == nullptr || mkdtemp(made) == nullptr) {
        std::fprintf(stderr, "dialogue_fuzz: set ZELVORA_FUZZ_INPUTS to a file listing the inputs to offer\n");
        std::abort();
    }
    folder = made;
    box = folder + "/box";
    answers = folder + "/answers";
    mkdir(box.c_str(), 0700);
    std::istringstream paths(fileText(list));
    for (std::string path; std::getline(paths, path);) {
        if (path.empty()) continue;
        inputs[path.substr(path.rfind('/') + 1)] = fileText(path);
    }
    if (chdir(box.c_str()) != 0) std::abort();
    restoreBox();
    std::atexit(removeFolder);
    std::freopen("/dev/null", "w", stdout); // the dialogue's console
    // The command line's messages, help and usage errors; the fuzzer and the sanitizers keep
    // the descriptor of standard error for their own reports.
    stderr = std::fopen("/dev/null", "w");
    static std::ofstream discarded("/dev/null");
    std::cout.rdbuf(discarded.rdbuf());
    std::cerr.rdbuf(discarded.rdbuf());
    return 0;
}

namespace {

#ifdef ZELVORA_FUZZ_COMMAND_LINE
int runCase(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"zelvora"};
    std::string word;
    for (std::size_t at = 0; at <= size; ++at) {
        if (at == size || data[at] == '\0') {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[at]));
        }
    }
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    std::freopen("/dev/null", "r", stdin); // nothing to read on the command line
    return zelvora::runCommandLine(static_cast<int>(argv.size()), argv.data());
}
#else
int runCase(const std::uint8_t* data, std::size_t size) {
    writeText(answers, std::string(reinterpret_cast<const char*>(data), size));
    if (std::freopen(answers.c_str(), "r", stdin) == nullptr) std::abort();
    return zelvora::runDriver();
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (std::memchr(data, '/', size) != nullptr) return -1; // outside the folder: not run
    const int status = runCase(data, size);
    if ((status < zelvora::EXIT_COMPLETED || status > zelvora::EXIT_TEST_FAILED) && status != zelvora::EXIT_USAGE)
        std::abort();
    restoreBox();
    return 0;
}
