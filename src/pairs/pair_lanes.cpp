/*
 * Computes, for a batch of shuffles, the two sums whose ratio is theta, with PAIR_LANES sites laid
 * side by side, and bounds how far rounding can move that ratio. preparePairLanes deals the
 * kernel's sites into complete, partial and rest; the first two become bit planes with their
 * constants in columns, while the rest stay indices into kernel.sites, so lanes are valid only
 * with the kernel they were made from. pairLaneSums then writes num, den and size for each
 * shuffle, in the version the processor can run. pairThetaOfSums divides them, or returns false
 * where rounding could swamp the denominator.
 */
#include "pairs/detail/pair_lanes.hpp"

#include "base/cpu_features.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/genotype_codes.hpp"
#include "pairs/detail/pair_lanes_kernels.hpp"

namespace zelvora {

namespace {

// Past this many scored individuals e^2 could leave the doubles' whole numbers: such a site is
// added one by one, as the kernel adds it.
constexpr int LANE_SCORED_MAX = 4096;

// The first varying allele's copies in each of the site's planes, and its copies over the pair.
int firstVaryingCopies(const GenotypePlanes& planes, const PairKernelSite& site, int* copiesOf) {
    // firstWord was stored as the plane's index times nWords, so the division gives the index back
    // exactly: with 3 words a plane, firstWord 12 is plane 4.
    const std::size_t first = site.firstWord / static_cast<std::size_t>(planes.nWords);
    const int* const total = planes.planeTotal.data() + first;
    const std::uint8_t* const code = planes.planeCode.data() + first;
    for (int k = 1; k <= N_ALLELES; ++k) {
        int copies = 0;
        for (int q = 0; q < site.nPlanes; ++q) copies += ALLELE_COPIES[code[q]][k] * total[q];
        // The same test in the same allele order as in preparePairKernel, so the allele found here
        // is the one whose coefficients form the site's first row in kernel.coef.
        if (!(copies > 0 && copies < 2 * site.N)) continue;
        for (int q = 0; q < site.nPlanes; ++q) copiesOf[q] = ALLELE_COPIES[code[q]][k];
        return copies;
    }
    return 0; // not met: the kernel keeps only sites where an allele varies
}

// Lays out the two-allele sites where the whole pair is scored. There n1 is the same in every
// shuffle, so only x1 has to be counted: two planes a site suffice, n1 X is computed once, and the
// terms without E go into the fixed sums. n1 must be the one preparePairKernel folded into the
// site's constants. The fixed sums are added to, not set, so they have to be cleared beforehand.
void fillComplete(const PairKernel& kernel, int n1, const std::vector<std::uint32_t>& which, PairLanes& lanes) {
    const std::size_t words = static_cast<std::size_t>(lanes.nWords);
    // Rounded up to whole groups: were PAIR_LANES 8, 9 sites would take 2 groups and 16 slots. The
    // spare slots keep zero planes and zero constants and so add 0 to the sums.
    lanes.nCompleteGroups = static_cast<int>((which.size() + PAIR_LANES - 1) / PAIR_LANES);
    const std::size_t slots = static_cast<std::size_t>(lanes.nCompleteGroups) * PAIR_LANES;
    lanes.completeBits.assign(slots * 2 * words, 0);
    for (auto* column : {&lanes.completeN, &lanes.completeN1X, &lanes.completeAlpha, &lanes.completeGamma})
        column->assign(slots, 0.0);
    for (std::size_t j = 0; j < which.size(); ++j) {
        const PairKernelSite& site = kernel.sites[which[j]];
        int copiesOf[N_CODES] = {};
        const int X = firstVaryingCopies(kernel.planes, site, copiesOf);
        const std::size_t g = j / PAIR_LANES;
        addSitePlanes(kernel.planes, site.firstWord, site.nPlanes, copiesOf, 2, lanes.completeBits.data() + g * 2 * words * PAIR_LANES,
                      static_cast<int>(j % PAIR_LANES));
        lanes.completeN[j] = site.N;
        lanes.completeN1X[j] = static_cast<double>(n1) * X;
        lanes.completeAlpha[j] = 2 * site.alpha; // E = 2 e^2: both alleles' e^2
        lanes.completeGamma[j] = 2 * site.gamma;
        // With 1 / (n1 n2) folded in, sum a is alpha E - beta and sum (b + c) is delta - gamma E,
        // so -beta belongs to the numerator and delta - beta to the denominator. fixedSize takes
        // absolute values because it scales the rounding bound and must not shrink when terms
        // cancel.
        lanes.fixedNum -= site.beta;
        lanes.fixedDen += site.delta - site.beta;
        lanes.fixedSize += std::fabs(site.beta) + std::fabs(site.delta);
    }
}

// A deliberate kernel variant of fillComplete: the lanes of the sites not every individual of the
// pair is scored at, with their three planes and the sizes each shuffle changes.
void fillPartial(const PairKernel& kernel, const std::vector<std::uint32_t>& which, PairLanes& lanes) {
    const std::size_t words = static_cast<std::size_t>(lanes.nWords);
    lanes.nPartialGroups = static_cast<int>((which.size() + PAIR_LANES - 1) / PAIR_LANES);
    const std::size_t slots = static_cast<std::size_t>(lanes.nPartialGroups) * PAIR_LANES;
    lanes.partialBits.assign(slots * 3 * words, 0);
    lanes.partialScored.assign(slots, 0);
    for (auto* column : {&lanes.partialN, &lanes.partialX, &lanes.partialAlpha, &lanes.partialBeta,
                         &lanes.partialAbsBeta, &lanes.partialGamma, &lanes.partialDelta, &lanes.partialAbsDelta,
                         &lanes.partialSizeScale})
        column->assign(slots, 0.0);
    for (std::size_t j = 0; j < which.size(); ++j) {
        const PairKernelSite& site = kernel.sites[which[j]];
        int copiesOf[N_CODES] = {};
        const int X = firstVaryingCopies(kernel.planes, site, copiesOf);
        const std::size_t g = j / PAIR_LANES;
        addSitePlanes(kernel.planes, site.firstWord, site.nPlanes, copiesOf, 3, lanes.partialBits.data() + g * 3 * words * PAIR_LANES,
                      static_cast<int>(j % PAIR_LANES));
        // Kept as an integer beside partialN: n2 = N - n1 indexes inverseOf, while the double
        // enters e.
        lanes.partialScored[j] = site.N;
        lanes.partialN[j] = site.N;
        lanes.partialX[j] = X;
        lanes.partialAlpha[j] = 2 * site.alpha;
        lanes.partialBeta[j] = site.beta;
        lanes.partialAbsBeta[j] = std::fabs(site.beta);
        lanes.partialGamma[j] = 2 * site.gamma;
        lanes.partialDelta[j] = site.delta;
        lanes.partialAbsDelta[j] = std::fabs(site.delta);
        // With n1 + n2 = N the product is smallest at 1 (N - 1): for N = 5 it is 4, against 6 for
        // 2 and 3, so the inverse is at most 1/4.
        const double most = 1.0 / (site.N - 1); // of 1 / (n1 n2), both at least 1
        // Multiplied by e^2 / (n1 n2), this is at least the alpha and gamma terms together for
        // every split that scores both populations; partialFixedSize is the matching ceiling for
        // beta and delta over all partial sites.
        lanes.partialSizeScale[j] = 2 * site.alpha * most + 2 * site.gamma;
        lanes.partialFixedSize += std::fabs(site.beta) * most + std::fabs(site.delta);
    }
}

} // namespace

// ORs the site's planes into its lane's planes: `kinds` planes of the group from `into`, the
// first (with three kinds) the scored individuals, then one copy or more, then two copies.
void addSitePlanes(const GenotypePlanes& planes, std::size_t firstWord, int nPlanes, const int* copiesOf, int kinds,
                   std::uint64_t* into, int lane) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    const int firstCopyKind = kinds == 3 ? 1 : 0;
    for (int q = 0; q < nPlanes; ++q) {
        const std::uint64_t* const plane = planes.bits.data() + firstWord + static_cast<std::size_t>(q) * words;
        for (std::size_t w = 0; w < words; ++w) {
            const auto at = [&](int kind) -> std::uint64_t& {
                // The same word of the same kind lies side by side for all lanes of a group. With
                // 2 words a plane, kind 1 and word 1 give row 3, hence offset 3 PAIR_LANES + lane.
                return into[(static_cast<std::size_t>(kind) * words + w) * PAIR_LANES + static_cast<std::size_t>(lane)];
            };
            if (kinds == 3) at(0) |= plane[w];
            if (copiesOf[q] >= 1) at(firstCopyKind) |= plane[w];
            // Two copies set the bit in both copy planes, so their popcounts add up to the copies:
            // one heterozygote and one homozygote give 2 + 1 = 3. Bits are only ever ORed in, so
            // the group must start zeroed.
            if (copiesOf[q] == 2) at(firstCopyKind + 1) |= plane[w];
        }
    }
}

// Clears every running sum before the fills add to it, so a PairLanes can be reused for another
// pair. Run it again whenever the kernel is prepared anew, since the constants are copies and rest
// holds positions in kernel.sites.
void preparePairLanes(const PairKernel& kernel, int n1, PairLanes& lanes) {
    lanes.nWords = kernel.planes.nWords;
    lanes.nTerms = static_cast<int>(kernel.sites.size());
    lanes.fixedNum = lanes.fixedDen = lanes.fixedSize = lanes.partialFixedSize = 0;
    lanes.rest.clear();
    std::vector<std::uint32_t> complete, partial;
    for (std::size_t i = 0; i < kernel.sites.size(); ++i) {
        const PairKernelSite& site = kernel.sites[i];
        const auto index = static_cast<std::uint32_t>(i);
        // One e serves a lane only where the second allele's is its negative, hence exactly two
        // varying alleles. |e| is at most N^2 / 2, so at N = 4096 it stays within 2^23 and e^2
        // within 2^46, below the 2^53 up to which doubles hold every whole number.
        if (site.nAlleles != 2 || site.N > LANE_SCORED_MAX) lanes.rest.push_back(index);
        else (site.complete ? complete : partial).push_back(index);
    }
    fillComplete(kernel, n1, complete, lanes);
    fillPartial(kernel, partial, lanes);
    const int nPair = kernel.planes.nIndividuals;
    // Entry 0 stays 0 instead of infinity: a product with it is 0, which marks a partial site with
    // an unscored population.
    lanes.inverseOf.assign(static_cast<std::size_t>(nPair) + 1, 0.0);
    for (int n = 1; n <= nPair; ++n) lanes.inverseOf[static_cast<std::size_t>(n)] = 1.0 / n;
}

// Adds the sites kept out of the lanes to one shuffle's sums, which must already hold their
// starting values. firstBits points straight at the first population's words, that is nWords into
// a mask made by pairMask.
void addRestSites(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* firstBits,
                  PairFastSums& sums) {
    const int words = kernel.planes.nWords;
    for (const std::uint32_t index : lanes.rest) {
        const PairKernelSite& site = kernel.sites[index];
        const std::int32_t* const coef = kernel.coef.data() + site.firstCoef;
        int counts[N_CODES];
        int n1 = 0;
        for (int q = 0; q < site.nPlanes; ++q) {
            const std::uint64_t* const plane =
                kernel.planes.bits.data() + site.firstWord + static_cast<std::size_t>(q) * static_cast<std::size_t>(words);
            int count = 0;
            for (int w = 0; w < words; ++w) count += std::popcount(plane[w] & firstBits[w]);
            counts[q] = count;
            n1 += count;
        }
        double inverse = 1.0;
        if (!site.complete) {
            if (n1 == 0 || n1 == site.N) continue; // a population unscored: no share
            inverse = 1 / (static_cast<double>(n1) * static_cast<double>(site.N - n1));
        }
        // Every varying allele's e is squared here, so alpha and gamma are used as they are, not
        // doubled as in the lanes.
        double E = 0.0;
        for (int a = 0; a < site.nAlleles; ++a) {
            std::int64_t e = 0;
            for (int q = 0; q < site.nPlanes; ++q)
                e += static_cast<std::int64_t>(coef[a * site.nPlanes + q]) * counts[q];
            E += static_cast<double>(e) * static_cast<double>(e);
        }
        const double squareTerm = site.alpha * E * (inverse * inverse), betaTerm = site.beta * inverse;
        const double gammaTerm = site.gamma * E * inverse;
        sums.num += squareTerm - betaTerm;
        sums.den += squareTerm - betaTerm + site.delta - gammaTerm;
        // alpha and gamma terms cannot be negative, so only beta and delta need fabs.
        sums.size += squareTerm + std::fabs(betaTerm) + std::fabs(site.delta) + gammaTerm;
    }
}

// Handles one shuffle at a time: complete groups first, then partial groups, then the rest. This
// is not the site order of pairThetaBatch, so the last bits may differ from its sums; size is
// gathered to bound that difference.
void pairLaneSumsPortable(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* const* firstBits,
                          int count, PairFastSums* sums) {
    const std::size_t words = static_cast<std::size_t>(lanes.nWords);
    for (int b = 0; b < count; ++b) {
        const std::uint64_t* const mask = firstBits[b];
        double squares = 0, gammas = 0;
        for (int g = 0; g < lanes.nCompleteGroups; ++g) {
            const std::uint64_t* const group = lanes.completeBits.data() + static_cast<std::size_t>(g) * 2 * words * PAIR_LANES;
            for (int lane = 0; lane < PAIR_LANES; ++lane) {
                const std::size_t j = static_cast<std::size_t>(g) * PAIR_LANES + static_cast<std::size_t>(lane);
                int x1 = 0;
                for (std::size_t w = 0; w < words; ++w)
                    x1 += std::popcount(mask[w] & group[w * PAIR_LANES + static_cast<std::size_t>(lane)]) +
                          std::popcount(mask[w] & group[(words + w) * PAIR_LANES + static_cast<std::size_t>(lane)]);
                // With N = 10, X = 6, n1 = 4 and x1 = 3, e is 30 - 24 = 6. The other allele has X
                // = 14 and x1 = 5, giving 50 - 56 = -6, hence the doubled constants.
                const double e = lanes.completeN[j] * x1 - lanes.completeN1X[j];
                squares += lanes.completeAlpha[j] * (e * e);
                gammas += lanes.completeGamma[j] * (e * e);
            }
        }
        PairFastSums& sum = sums[b];
        // Assigned, not added, so the caller need not clear sums; the partial and rest sites must
        // come after.
        sum.num = squares + lanes.fixedNum;
        sum.den = squares - gammas + lanes.fixedDen;
        sum.size = squares + gammas + lanes.fixedSize;
        for (int g = 0; g < lanes.nPartialGroups; ++g) {
            const std::uint64_t* const group = lanes.partialBits.data() + static_cast<std::size_t>(g) * 3 * words * PAIR_LANES;
            for (int lane = 0; lane < PAIR_LANES; ++lane) {
                const std::size_t j = static_cast<std::size_t>(g) * PAIR_LANES + static_cast<std::size_t>(lane);
                int n1 = 0, x1 = 0;
                for (std::size_t w = 0; w < words; ++w) {
                    const std::size_t at = w * PAIR_LANES + static_cast<std::size_t>(lane);
                    n1 += std::popcount(mask[w] & group[at]);
                    x1 += std::popcount(mask[w] & group[words * PAIR_LANES + at]) +
                          std::popcount(mask[w] & group[2 * words * PAIR_LANES + at]);
                }
                const std::int64_t n2 = lanes.partialScored[j] - n1;
                // Spare lanes have no scored individuals, so n1 and n2 are both 0 and the test
                // below drops them too.
                const double v = lanes.inverseOf[static_cast<std::size_t>(n1)] * lanes.inverseOf[static_cast<std::size_t>(n2)];
                if (v == 0) continue; // a population unscored: no share
                const double e = lanes.partialN[j] * x1 - static_cast<double>(n1) * lanes.partialX[j];
                const double Ev = e * e * v;
                const double squareTerm = lanes.partialAlpha[j] * Ev * v, betaTerm = lanes.partialBeta[j] * v;
                const double gammaTerm = lanes.partialGamma[j] * Ev;
                sum.num += squareTerm - betaTerm;
                // delta is added per shuffle, not through a fixed sum, because a site skipped
                // above must not bring its delta in.
                sum.den += squareTerm - betaTerm + lanes.partialDelta[j] - gammaTerm;
                sum.size += squareTerm + lanes.partialAbsBeta[j] * v + lanes.partialAbsDelta[j] + gammaTerm;
            }
        }
        addRestSites(kernel, lanes, mask, sum);
    }
}

namespace {

using LaneSumsKernel = void (*)(const PairKernel&, const PairLanes&, const std::uint64_t* const*, int, PairFastSums*);

// As for the tally kernel: the resolver runs before a sanitizer's runtime is set up.
__attribute__((no_sanitize("address", "undefined"))) bool wideLaneSumsHere() {
    // Both features are required; with either one absent the portable version is used.
    return cpuHas(CpuFeature::Avx512Popcount) && cpuHas(CpuFeature::Avx512Dq);
}

} // namespace

// The resolver of this kernel's versions, deliberately of the one form every dispatched kernel's
// resolver has (base/cpu_features.hpp): an ifunc takes one resolver per function.
extern "C" __attribute__((no_sanitize("address", "undefined"))) LaneSumsKernel zelvoraResolvePairLaneSums() {
#if defined(__x86_64__)
    if (wideLaneSumsHere()) return pairLaneSumsWide;
#endif
    return pairLaneSumsPortable;
}

#if defined(__x86_64__)
// The attribute names the resolver by its symbol, which extern "C" keeps unmangled; renaming one
// means renaming the other.
void pairLaneSums(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* const* firstBits, int count,
                  PairFastSums* sums) __attribute__((ifunc("zelvoraResolvePairLaneSums")));
#else
void pairLaneSums(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* const* firstBits, int count,
                  PairFastSums* sums) {
    pairLaneSumsPortable(kernel, lanes, firstBits, count, sums);
}
#endif

std::vector<PairLaneVersion> pairLaneVersionsHere() {
    std::vector<PairLaneVersion> versions = {{"portable", pairLaneSumsPortable}};
#if defined(__x86_64__)
    // Listed only where the processor has the instructions, so each entry returned can be called
    // here.
    if (wideLaneSumsHere()) versions.push_back({"avx512-vpopcntdq", pairLaneSumsWide});
#endif
    return versions;
}

// Divides the sums and bounds the distance to the ratio summed the other way. For 1000 terms and
// size 10, sumBound is 1064 * 2^-51 * 10, about 4.7e-12, so a denominator within about 9.4e-12 of
// zero is refused. After an early false, ratio and bound are left untouched.
bool ratioOfFastSums(int nTerms, const PairFastSums& sums, double& ratio, double& bound) {
    // Either way of summing lies within (n + a few) roundings of the sizes from the exact sum:
    // twice that between the two, and twice again for safety.
    const double sumBound = (nTerms + 64) * 0x1p-51 * sums.size;
    if (!(std::isfinite(sums.num) && std::isfinite(sums.den) && std::isfinite(sumBound))) return false;
    // The other denominator is then of the same sign and at least half as large.
    if (!(std::fabs(sums.den) > 2 * sumBound)) return false;
    // The test above is written as a negated "greater than", so a zero denominator with zero size
    // is refused as well and never divides here.
    ratio = sums.num / sums.den;
    const double size = std::fabs(ratio);
    // An error in num counts once and one in den is scaled by the ratio; the leading 2 allows for
    // the other denominator being half as large. With den 0.5, ratio 0.2 and sumBound 1e-12 this
    // gives 4.8e-12. The last term covers the rounding of the divisions.
    bound = 2 * (sumBound + size * sumBound) / std::fabs(sums.den) + 0x1p-50 * size;
    return std::isfinite(ratio) && std::isfinite(bound);
}

// nTerms counts all the kernel's sites, rest included, as the sums do.
bool pairThetaOfSums(const PairLanes& lanes, const PairFastSums& sums, double& theta, double& bound) {
    return ratioOfFastSums(lanes.nTerms, sums, theta, bound);
}

} // namespace zelvora
