#include "cli/command_line.hpp"
#include "cli/run_driver.hpp"

// Without arguments the program is the dialogue, every byte as it always was.
int main(int argc, char** argv) {
    if (argc <= 1) return zelvora::runDriver();
    return zelvora::runCommandLine(argc, argv);
}
