// The standard errors' blocks in a split run: a word of the partials' options line, so that parts
// cut with other blocks are refused as made with other options, and the gather cuts the overall
// and the windows' blocks as the single run does.
#pragma once

#include <string>

#include "fstats/block_jackknife.hpp"

namespace zelvora {

// " jackknife-block=K" or " jackknife-block-bp=L", or nothing without standard errors.
std::string jackknifeOptions(const JackknifeRule& rule);

// The rule an options line holds (none: no standard errors).
JackknifeRule jackknifeRuleOfOptions(const std::string& options);

} // namespace zelvora
