/*
 * Rebuilds each population's genotype code counts at a site from bit planes and masks.
 * startObservedPlanes must run first, as it sets the input and masks that siteDataOfPlanes reads,
 * and planesSource wraps that call as a callback. The masks are shared by the threads, while each
 * index t has its own tally.
 */
#include "permutation/observed_planes.hpp"

#include "permutation/genotype_planes.hpp"

namespace zelvora {

void startObservedPlanes(ObservedPlanes& observed, const ShuffleInput& input, int threads) {
    // Only the address is kept, so input must outlive observed.
    observed.input = &input;
    buildPopulationMasks(input.planes, input.labelOf.data(), input.nPop, observed.mask);
    // Each thread sizes its own counts when it first takes a site: a thread never started takes
    // no room.
    observed.counts.assign(static_cast<std::size_t>(threads < 1 ? 1 : threads), {});
}

void siteDataOfPlanes(ObservedPlanes& observed, const PopulationList& populations, int t, int s, SiteData& data) {
    const GenotypePlanes& planes = observed.input->planes;
    std::vector<int>& counts = observed.counts[static_cast<std::size_t>(t)];
    const int nPop = populations.nPop;
    if (counts.empty()) counts.assign((static_cast<std::size_t>(nPop) + 1) * N_CODES, 0);
    tallySite(planes, s, observed.mask.data(), nPop, counts.data());
    const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
    const int nPlanes = planesAt(planes, s);
    startSiteData(data);
    for (int p = 1; p <= nPop; ++p) {
        int codeCounts[CODE_SLOTS] = {};
        int scored = 0;
        for (int q = 0; q < nPlanes; ++q) {
            const int count = counts[static_cast<std::size_t>(p * N_CODES + q)];
            // Plane q is numbered within its site; planeCode gives its genotype code, and codes
            // without a plane stay 0.
            codeCounts[planes.planeCode[first + static_cast<std::size_t>(q)]] = count;
            scored += count;
        }
        // What no plane holds is missing: a missing mark or an unknown character.
        const int sampleSize = populations.sampleSize[p];
        // With a sampleSize of 20 and 17 scored, 3 go in as missing.
        addPopulationCounts(data, p, codeCounts, sampleSize, sampleSize - scored);
    }
}

SiteSource planesSource(ObservedPlanes& observed, const PopulationList& populations) {
    // Captured by reference, so populations must outlive the source too.
    return [&observed, &populations](int t, int s, SiteData& data) {
        siteDataOfPlanes(observed, populations, t, s, data);
    };
}

} // namespace zelvora
