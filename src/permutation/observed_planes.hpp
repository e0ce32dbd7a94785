// The sites of a run read from the permutation test's planes, once they stand in for the run's
// genotypes: a population's count of a code at a site is the popcount of the code's plane under
// the population's mask, the individuals dealt as they were read.
#pragma once

#include <cstdint>
#include <vector>

#include "fstats/site_pass.hpp"
#include "base/run_data.hpp"
#include "permutation/shuffle_input.hpp"

namespace zelvora {

// The masks of the populations as read, and each thread's counts.
struct ObservedPlanes {
    const ShuffleInput* input = nullptr;
    std::vector<std::uint64_t> mask;        // [p * nWords + w]
    std::vector<std::vector<int>> counts;   // [t][p * N_CODES + q]
};

void startObservedPlanes(ObservedPlanes& observed, const ShuffleInput& input, int threads);

// Site s of the planes, for the run's populations (those of input.labelOf), on thread t: the same
// data as from the genotypes the planes were made of.
void siteDataOfPlanes(ObservedPlanes& observed, const PopulationList& populations, int t, int s, SiteData& data);

// The planes as a source of the run's sites (observed must outlive it).
SiteSource planesSource(ObservedPlanes& observed, const PopulationList& populations);

} // namespace zelvora
