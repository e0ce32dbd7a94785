// A gather: the partial results of a run split over jobs (`zelvora run --part K/N --partial FILE`)
// checked to be one whole set and made the report and tables the run over all sites would have
// written.
#pragma once

#include <string>

#include "run/gather_options.hpp"

namespace zelvora {

// True when `name` is a regular file whose first line begins as a partial's does.
bool startsAsPartial(const std::string& name);

// Carries out a gather; returns the exit status, as the split run's would be.
int runGather(const GatherOptions& options);

} // namespace zelvora
