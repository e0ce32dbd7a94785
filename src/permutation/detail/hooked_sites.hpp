// The values a hook of the shuffles is given (HookedSites): a site's fast values from the lanes
// with their bounds, or the formulas' own with only the slack of the hook's sums, and the way back
// to the formulas' values of any site for the shuffle at hand.
#pragma once

#include <cstdint>

#include "permutation/permutation_engine.hpp"
#include "permutation/two_allele_sums.hpp"

namespace zelvora {

// The share of a term's size by which adding up to `sumSitesMax` terms in order may move a sum
// made of the formulas' values away from one made of values within their bounds.
double sumSlackOf(std::int64_t sumSitesMax);

// Lane j's values (clear, as keepIfClear found them) and their bounds, the slack added.
void laneSiteValues(const GuardedLanes& lanes, int j, double slack, ShuffleSiteValues& values,
                    ShuffleSiteBounds& bounds);

// The bounds of the formulas' own values: the slack alone.
ShuffleSiteBounds exactSiteBounds(const ShuffleSiteValues& values, double slack);

// What HookedSites::exactValues works from: the shuffle's masks and a thread's working room.
struct ExactSiteJob {
    const PermutationTest* test = nullptr;
    const std::uint64_t* mask = nullptr;
    ShuffleWorker* worker = nullptr;
};
void exactSiteValues(const void* job, int s, ShuffleSiteValues& out);

} // namespace zelvora
