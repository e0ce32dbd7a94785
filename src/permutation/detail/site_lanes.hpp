// A block's two-allele sites laid out for the tally with sites, not populations, in the lanes:
// eight sites side by side, each as three planes (its scored individuals, those with at least one
// copy of the second allele, those with two), so that one word of a population's mask meets the
// same word of eight sites at once, for any number of populations. Made once per block of sites,
// read by every shuffle.
#pragma once

#include <cstdint>
#include <vector>

#include "permutation/genotype_planes.hpp"
#include "permutation/two_allele_sums.hpp"

namespace zelvora {

inline constexpr int LANE_PLANES = 3; // scored, one copy or more, two copies

struct SiteLanePlanes {
    int firstSite = 1;
    int nGroups = 0; // group g: sites firstSite + 8g .. firstSite + 8g + 7
    int nWords = 0;
    std::vector<std::uint64_t> bits;  // [((g * LANE_PLANES + k) * nWords + w) * SITE_LANES + lane]
    std::vector<std::int64_t> scored; // [g * SITE_LANES + lane]: N, in every shuffle alike
    std::vector<std::int64_t> copies; // the second allele's copies X, likewise
};

// The usable sites of firstSite..lastSite (the others' lanes stay empty).
void buildSiteLanes(const GenotypePlanes& planes, const TwoAlleleSites& sites, int firstSite, int lastSite,
                    SiteLanePlanes& lanes);

// twoAlleleSums of the eight sites of group g under the masks buildPopulationMasks left (their
// population-major rows), the last population's counts as the totals less the others'. Compiled
// for AVX-512 with its popcount and for the plain instruction set, chosen when the program is
// loaded.
void siteLaneSums(const SiteLanePlanes& lanes, int g, const std::uint64_t* mask, int nPop, const double* inverse,
                  double* squares, double* ratioSum);

// Every version this processor can run, for the tests.
struct SiteLaneVersion {
    const char* name;
    void (*sums)(const SiteLanePlanes& lanes, int g, const std::uint64_t* mask, int nPop, const double* inverse,
                 double* squares, double* ratioSum);
};
std::vector<SiteLaneVersion> siteLaneVersionsHere();

} // namespace zelvora
