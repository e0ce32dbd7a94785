// `zelvora gather PARTIALS... REPORT`: the partial results of a run split over jobs (`zelvora run
// --part K/N --partial FILE`) checked to be one whole set and made the report and tables the run
// over all sites would have written.
#pragma once

#include "cli/command_action.hpp"
#include "run/gather_options.hpp"

namespace zelvora {

// Declares `gather` and its arguments into `options`; once parsed, `action` carries it out.
void addGatherCommand(CLI::App& app, GatherOptions& options, CommandAction& action);

// Carries out a parsed `gather`; returns the exit status, as the split run's would be.
int gatherFromCommandLine(const GatherOptions& options);

} // namespace zelvora
