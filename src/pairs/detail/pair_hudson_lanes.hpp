// Hudson's Fst of a pair's shuffles with sites in the vector lanes, as the theta's lanes take
// theta (pair_lanes.hpp): eight two-allele sites side by side, per shuffle only the first
// population's copies x1 (and its scored individuals where calls are missing). Where the pair has
// no missing call n1 is fixed, so a site's N and D are polynomials of degree two in x1 whose
// coefficients are made once per pair. The sums come with a bound on their distance from the
// one-by-one sums (pair_hudson.hpp), which the pairs' test keeps; sites of more alleles are added
// one by one.
#pragma once

#include <cstdint>
#include <vector>

#include "pairs/detail/pair_hudson.hpp"
#include "pairs/detail/pair_lanes.hpp"

namespace zelvora {

struct PairHudsonLanes {
    int nWords = 0;
    int nTerms = 0; // sites whose shares the sums hold
    // Sites without a missing call: planes as the theta's lanes lay them (one copy or more of the
    // first allele, two copies), N = c0 + c1 x1 + c2 x1^2 and D = d0 + d1 x1 + d2 x1^2.
    int nCompleteGroups = 0;
    std::vector<std::uint64_t> completeBits;
    std::vector<double> c0, c1, c2, d0, d1, d2;
    // Sites with missing calls: scored, one copy or more, two copies; N and the first allele's X.
    int nPartialGroups = 0;
    std::vector<std::uint64_t> partialBits;
    std::vector<double> partialN, partialX;
    double fixedSize = 0; // the sizes' scale: a bound on every site's parts, summed once
    std::vector<std::uint32_t> rest; // indices into PairHudson::sites of the sites added one by one
};

// The lanes of the Hudson sites of the pair; n1 is the first population's individuals.
void preparePairHudsonLanes(const PairKernel& kernel, const PairHudson& hudson, int n1, PairHudsonLanes& lanes);

// The sums of `count` shuffles (at most PAIR_BATCH_MAX), firstBits[b] their first population's
// bits. Compiled for AVX-512 with its popcount and for the plain instruction set.
void pairHudsonLaneSums(const PairKernel& kernel, const PairHudson& hudson, const PairHudsonLanes& lanes,
                        const std::uint64_t* const* firstBits, int count, PairFastSums* sums);

struct PairHudsonLaneVersion {
    const char* name;
    void (*sums)(const PairKernel& kernel, const PairHudson& hudson, const PairHudsonLanes& lanes,
                 const std::uint64_t* const* firstBits, int count, PairFastSums* sums);
};
std::vector<PairHudsonLaneVersion> pairHudsonLaneVersionsHere();

// Hudson's Fst of the sums and a bound on its distance from the one-by-one Fst; false where the
// lanes cannot tell.
bool pairHudsonOfSums(const PairHudsonLanes& lanes, const PairFastSums& sums, double& fst, double& bound);

// The versions, for the file that chooses among them, and the one-by-one sites both add.
void pairHudsonLaneSumsPortable(const PairKernel& kernel, const PairHudson& hudson, const PairHudsonLanes& lanes,
                                const std::uint64_t* const* firstBits, int count, PairFastSums* sums);
#if defined(__x86_64__)
void pairHudsonLaneSumsWide(const PairKernel& kernel, const PairHudson& hudson, const PairHudsonLanes& lanes,
                            const std::uint64_t* const* firstBits, int count, PairFastSums* sums);
#endif
void addHudsonRestSites(const PairKernel& kernel, const PairHudson& hudson, const PairHudsonLanes& lanes,
                        const std::uint64_t* firstBits, PairFastSums& sums);

} // namespace zelvora
