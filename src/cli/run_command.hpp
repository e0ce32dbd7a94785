// `zelvora run INPUT REPORT`: the dialogue's analysis with its answers given as arguments.
#pragma once

#include "cli/command_action.hpp"
#include "run/run_options.hpp"

namespace zelvora {

// Declares `run` and its arguments into `options`; once parsed, `action` carries it out.
void addRunCommand(CLI::App& app, RunOptions& options, CommandAction& action);

// Carries out a parsed `run`; returns the exit status.
int runFromCommandLine(const RunOptions& options);

} // namespace zelvora
