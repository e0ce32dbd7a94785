// The program's dialogue: the banner, the prompts for the two file names and the permutation
// test, answered one word at a time on standard input; the run itself is the run layer's.
#pragma once

#include "base/exit_status.hpp"

namespace zelvora {

// Runs the whole dialogue on standard input and output; returns the exit status. `zelvora run`
// enters the same run through runFromCommandLine (cli/run_command.hpp).
int runDriver();

// Says a run's failure on the console, in the form of the console's mode.
void sayFailure(const Failure& failure);

} // namespace zelvora
