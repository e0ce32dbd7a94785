// The program's dialogue and the order of one run, which the command line shares.
#pragma once

#include "base/exit_status.hpp"

namespace zelvora {

// Runs the whole dialogue on standard input and output; returns the exit status. `zelvora run`
// enters the same run through runFromCommandLine (cli/run_command.hpp).
int runDriver();

} // namespace zelvora
