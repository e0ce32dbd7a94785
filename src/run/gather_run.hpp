// A gather: the partial results of a run split over jobs (`zelvora run --part K/N --partial FILE`)
// checked to be one whole set and made the report and tables the run over all sites would have
// written.
#pragma once

#include <string>

#include "base/exit_status.hpp"
#include "run/gather_options.hpp"

namespace zelvora {

// True when `name` is a regular file whose first line begins as a partial's does.
bool startsAsPartial(const std::string& name);

// Carries out a gather; returns its failure, with its reason for the front end to say, if any
// (its status as the split run's would be).
Failure runGather(const GatherOptions& options);

} // namespace zelvora
