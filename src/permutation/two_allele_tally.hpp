// The two sums of a two-allele site (twoAlleleSums) straight from its planes and a shuffle's
// masks, without the counts in between: with AVX-512 and up to 16 populations, each plane's
// counts of 8 populations side by side in one register, and the sums taken across those lanes.
#pragma once

#include <cstdint>
#include <vector>

#include "permutation/genotype_planes.hpp"
#include "permutation/two_allele_sums.hpp"

namespace zelvora {

// squares and ratioSum of usable site s under the masks buildPopulationMasks left; `counts`
// (sized for nPop populations) is room for the versions that go through tallySite. Compiled for
// AVX-512 and for the plain instruction set, chosen when the program is loaded.
void tallyTwoAlleleSums(const GenotypePlanes& planes, int s, const std::uint64_t* mask, const TwoAlleleSites& sites,
                        int* counts, double& squares, double& ratioSum);

// Every version this processor can run, for the tests.
struct TwoAlleleTallyVersion {
    const char* name;
    void (*sums)(const GenotypePlanes& planes, int s, const std::uint64_t* mask, const TwoAlleleSites& sites, int* counts,
                 double& squares, double& ratioSum);
};
std::vector<TwoAlleleTallyVersion> twoAlleleTallyVersionsHere();

} // namespace zelvora
