#include <csignal>
#include <exception>

#include "cli/command_line.hpp"
#include "cli/dialogue.hpp"
#include "cli/standard_output.hpp"

// Without arguments the program is the dialogue, whose console output and report are fixed to the byte.
int main(int argc, char** argv) {
    // A write past a file-size limit must fail and be reported (exit status 3 or 4), not end the
    // program silently with the report cut short.
    std::signal(SIGXFSZ, SIG_IGN);
    // No exception ends the program with an abort and no word: whatever reaches here is said in
    // one line, with a status of its own.
    try {
        const int status = argc <= 1 ? zelvora::runDriver() : zelvora::runCommandLine(argc, argv);
        return zelvora::closeStandardOutput(status);
    } catch (...) {
        return zelvora::reportUnexpectedFailure(std::current_exception());
    }
}
