// The order of one run, the dialogue's or the command line's: the front end gives its options and
// its console, the run does the rest.
#pragma once

#include "run/run_front_end.hpp"
#include "run/run_options.hpp"
#include "run/run_plan.hpp"

namespace zelvora {

// One run at `console` with `options` (the dialogue's are the defaults: it asks for its file
// names and answers through `frontEnd`); returns the exit status.
int runAnalysis(RunConsole console, const RunOptions& options, const RunFrontEnd& frontEnd);

} // namespace zelvora
