// The pair's shuffles with sites, not shuffles, in the vector lanes: eight two-allele sites side
// by side, each as bit planes over the pair's words, so that one word of a shuffle's mask meets
// eight sites at once.
//
// Only what a shuffle changes is worked out per shuffle. At a site where the pair has no missing
// call, n1 is the first population's size in every shuffle, so the site's shares of the sums are
// alpha E - beta and delta - gamma E with E = 2 e^2, e = N x1 - n1 X: per shuffle only x1 (two
// popcounts) and the sums of alpha E and gamma E; the sums of beta and delta are made once per
// pair. Where calls are missing n1 moves too and 1 / (n1 n2) comes from a table of inverses.
// Sites of more than two varying alleles (or of very many individuals) are added one by one.
//
// These sums are taken in another order than the kernel's (pair_kernel.hpp), whose values the
// table keeps, so they come with a bound on how far they can lie from it; pair_guard.hpp decides
// from them what it can, and sends the rest to the kernel itself.
#pragma once

#include <cstdint>
#include <vector>

#include "pairs/pair_kernel.hpp"

namespace zelvora {

inline constexpr int PAIR_LANES = 8;

struct PairLanes {
    int nWords = 0;
    int nTerms = 0; // sites whose shares the sums hold: the length the bound covers
    // Sites without a missing call: planes [(g * 2 + k) * nWords + w][lane], k 0: one copy or more
    // of the first varying allele, 1: two copies; constants [g * PAIR_LANES + lane], alpha and
    // gamma doubled for the two alleles. Empty lanes hold zeros and add nothing.
    int nCompleteGroups = 0;
    std::vector<std::uint64_t> completeBits;
    std::vector<double> completeN, completeN1X, completeAlpha, completeGamma;
    // What those sites add in every shuffle: -sum beta, sum (delta - beta), sum |beta| + |delta|.
    double fixedNum = 0, fixedDen = 0, fixedSize = 0;
    // Sites with missing calls: planes as above with k 0: scored, 1: one copy or more, 2: two.
    int nPartialGroups = 0;
    std::vector<std::uint64_t> partialBits;
    std::vector<std::int64_t> partialScored; // N
    std::vector<double> partialN, partialX, partialAlpha, partialBeta, partialAbsBeta, partialGamma,
        partialDelta, partialAbsDelta;
    // The sizes' scale at those sites: t (alpha / (N - 1) + gamma) for t = E v bounds alpha E v^2 +
    // gamma E v (1 / (n1 n2) is at most 1 / (N - 1)), and partialFixedSize, the sum of |beta| / (N - 1)
    // + |delta|, the rest.
    std::vector<double> partialSizeScale;
    double partialFixedSize = 0;
    std::vector<double> inverseOf; // [n]: 1 / n for n 1..the pair's individuals, [0] = 0
    std::vector<std::uint32_t> rest; // indices into PairKernel::sites of the sites added one by one
};

// The lanes of the kernel's sites; n1 is the first population's individuals.
void preparePairLanes(const PairKernel& kernel, int n1, PairLanes& lanes);

// A shuffle's sums as the lanes take them: the numerator's and denominator's, and the sum of the
// sizes of every part that entered them (the bound's scale).
struct PairFastSums {
    double num, den, size;
};

// The sums of `count` shuffles (at most PAIR_BATCH_MAX), firstBits[b] their first population's
// bits (nWords words). Compiled for AVX-512 with its popcount and for the plain instruction set,
// the one this processor runs chosen when the program is loaded.
void pairLaneSums(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* const* firstBits, int count,
                  PairFastSums* sums);

// Every version this processor can run, for the tests.
struct PairLaneVersion {
    const char* name;
    void (*sums)(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* const* firstBits, int count,
                 PairFastSums* sums);
};
std::vector<PairLaneVersion> pairLaneVersionsHere();

// The ratio of sums of nTerms sites' shares and a bound on its distance from the ratio of the same
// sums taken site by site in another order; false where the denominator may be zero, or a value
// is not finite.
bool ratioOfFastSums(int nTerms, const PairFastSums& sums, double& ratio, double& bound);

// The theta of the sums and a bound on its distance from the kernel's theta of the same shuffle;
// false where the lanes cannot tell (a denominator near zero, a value not finite).
bool pairThetaOfSums(const PairLanes& lanes, const PairFastSums& sums, double& theta, double& bound);

} // namespace zelvora
