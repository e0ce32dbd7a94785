#include "tables/detail/site_counts.hpp"

#include <cmath>
#include <cstdint>

namespace zelvora {

namespace {

// The allele table keeps frequencies, copies / (2 nScored); the copies are whole numbers, so
// rounding the product gives back the exact count the frequency was made from.
std::int64_t geneCopies(const AlleleTable& alleles, int k, int p, int s) {
    const double copiesHere = 2.0 * static_cast<double>(alleles.nScored[p][s]);
    return std::llround(alleles.freq[k][p][s] * copiesHere);
}

} // namespace

SiteCounts siteCounts(const PopulationList& populations, const AlleleTable& alleles, int s) {
    std::int64_t individuals = 0;
    std::int64_t scored = 0;
    Slots<std::int64_t, N_ALLELES> copies{};
    for (int p = 1; p <= populations.nPop; ++p) {
        individuals += populations.sampleSize[p];
        scored += alleles.nScored[p][s];
        // A population without a scored individual has no gene copy, whatever its cells hold.
        if (alleles.nScored[p][s] == 0) continue;
        for (int k = 1; k <= N_ALLELES; ++k) copies[k] += geneCopies(alleles, k, p, s);
    }
    return siteCountsOf(individuals, scored, copies.data());
}

} // namespace zelvora
