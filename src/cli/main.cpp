#include <csignal>
#include <exception>

#include "cli/command_line.hpp"
#include "cli/run_driver.hpp"

// Without arguments the program is the dialogue, whose console output and report are fixed to the byte.
int main(int argc, char** argv) {
    // A write past a file-size limit must fail and be reported (exit status 3 or 4), not end the
    // program silently with the report cut short.
    std::signal(SIGXFSZ, SIG_IGN);
    // No exception ends the program with an abort and no word: whatever reaches here is said in
    // one line, with a status of its own.
    try {
        if (argc <= 1) return zelvora::runDriver();
        return zelvora::runCommandLine(argc, argv);
    } catch (...) {
        return zelvora::reportUnexpectedFailure(std::current_exception());
    }
}
