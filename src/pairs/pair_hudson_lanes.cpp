#include "pairs/detail/pair_hudson_lanes.hpp"

#include "base/cpu_features.hpp"

#include <bit>
#include <cmath>

#include "base/genotype_codes.hpp"
#include "pairs/detail/pair_lanes_kernels.hpp"

namespace zelvora {

namespace {

// Past this many scored individuals a site is added one by one (as in the theta's lanes).
constexpr int LANE_SCORED_MAX = 4096;
// Every part of a site's N and D is at most this large (frequencies in [0, 1], their products,
// the variance terms at most 1/4): the scale of the roundings of the one-by-one sums.
constexpr double SITE_PARTS_SIZE = 6.0;

struct Polynomials {
    double c0, c1, c2, d0, d1, d2;
};

// N and D of a site without a missing call as polynomials in x1, the first allele's copies in the
// first population: f1 = x1 / 2a, f2 = (X - x1) / 2b for populations of a and b individuals,
// N = (f1 - f2)^2 - f1 (1 - f1) / (2a - 1) - f2 (1 - f2) / (2b - 1), D = f1 (1 - f2) + f2 (1 - f1).
Polynomials polynomialsOf(int a, int b, int X) {
    const double p1 = 1.0 / (2.0 * a), p2 = 1.0 / (2.0 * b);
    const double l1 = 1.0 / (2.0 * a - 1), l2 = 1.0 / (2.0 * b - 1);
    const double A = p1 + p2, B = X * p2; // f1 - f2 = A x1 - B, f2 = B - p2 x1
    Polynomials p{};
    p.c2 = A * A + l1 * p1 * p1 + l2 * p2 * p2;
    p.c1 = -2 * A * B - l1 * p1 + l2 * p2 - 2 * l2 * B * p2;
    p.c0 = B * B - l2 * B + l2 * B * B;
    p.d2 = 2 * p1 * p2;
    p.d1 = p1 - p2 - 2 * p1 * B;
    p.d0 = B;
    return p;
}

// The largest the polynomials' terms get for x1 up to `most`, with the one-by-one parts.
double polynomialsSize(const Polynomials& p, double most) {
    return std::fabs(p.c0) + std::fabs(p.c1) * most + std::fabs(p.c2) * most * most + std::fabs(p.d0) +
           std::fabs(p.d1) * most + std::fabs(p.d2) * most * most + SITE_PARTS_SIZE;
}

void sizeGroups(std::size_t sites, int kinds, int words, int& nGroups, std::vector<std::uint64_t>& bits) {
    nGroups = static_cast<int>((sites + PAIR_LANES - 1) / PAIR_LANES);
    bits.assign(static_cast<std::size_t>(nGroups) * PAIR_LANES * static_cast<std::size_t>(kinds * words), 0);
}

} // namespace

void preparePairHudsonLanes(const PairKernel& kernel, const PairHudson& hudson, int n1, PairHudsonLanes& lanes) {
    const GenotypePlanes& planes = kernel.planes;
    const int nPair = planes.nIndividuals, n2 = nPair - n1;
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    lanes = PairHudsonLanes{};
    lanes.nWords = planes.nWords;
    lanes.nTerms = static_cast<int>(hudson.sites.size());
    std::vector<std::uint32_t> complete, partial;
    for (std::size_t i = 0; i < hudson.sites.size(); ++i) {
        const PairHudsonSite& site = hudson.sites[i];
        const auto index = static_cast<std::uint32_t>(i);
        if (site.nAlleles != 2 || site.N > LANE_SCORED_MAX || n1 == 0 || n2 == 0) lanes.rest.push_back(index);
        else (site.N == nPair ? complete : partial).push_back(index);
    }
    sizeGroups(complete.size(), 2, planes.nWords, lanes.nCompleteGroups, lanes.completeBits);
    const std::size_t completeSlots = static_cast<std::size_t>(lanes.nCompleteGroups) * PAIR_LANES;
    for (auto* column : {&lanes.c0, &lanes.c1, &lanes.c2, &lanes.d0, &lanes.d1, &lanes.d2}) column->assign(completeSlots, 0.0);
    for (std::size_t j = 0; j < complete.size(); ++j) {
        const PairHudsonSite& site = hudson.sites[complete[j]];
        int copiesOf[N_CODES] = {};
        for (int q = 0; q < site.nPlanes; ++q) copiesOf[q] = hudson.copies[site.firstCopies + static_cast<std::size_t>(q)];
        addSitePlanes(planes, site.firstWord, site.nPlanes, copiesOf, 2,
                      lanes.completeBits.data() + j / PAIR_LANES * 2 * words * PAIR_LANES, static_cast<int>(j % PAIR_LANES));
        const Polynomials p = polynomialsOf(n1, n2, site.X[0]);
        lanes.c0[j] = p.c0, lanes.c1[j] = p.c1, lanes.c2[j] = p.c2;
        lanes.d0[j] = p.d0, lanes.d1[j] = p.d1, lanes.d2[j] = p.d2;
        lanes.fixedSize += polynomialsSize(p, 2.0 * n1);
    }
    // The partial sites' lanes laid out as the complete sites' are above, deliberately: three
    // planes a site, and only their sizes kept.
    sizeGroups(partial.size(), 3, planes.nWords, lanes.nPartialGroups, lanes.partialBits);
    const std::size_t partialSlots = static_cast<std::size_t>(lanes.nPartialGroups) * PAIR_LANES;
    lanes.partialN.assign(partialSlots, 0.0);
    lanes.partialX.assign(partialSlots, 0.0);
    for (std::size_t j = 0; j < partial.size(); ++j) {
        const PairHudsonSite& site = hudson.sites[partial[j]];
        int copiesOf[N_CODES] = {};
        for (int q = 0; q < site.nPlanes; ++q) copiesOf[q] = hudson.copies[site.firstCopies + static_cast<std::size_t>(q)];
        addSitePlanes(planes, site.firstWord, site.nPlanes, copiesOf, 3,
                      lanes.partialBits.data() + j / PAIR_LANES * 3 * words * PAIR_LANES, static_cast<int>(j % PAIR_LANES));
        lanes.partialN[j] = site.N;
        lanes.partialX[j] = site.X[0];
        lanes.fixedSize += SITE_PARTS_SIZE;
    }
    for (const std::uint32_t index : lanes.rest) lanes.fixedSize += SITE_PARTS_SIZE * hudson.sites[index].nAlleles;
}

void addHudsonRestSites(const PairKernel& kernel, const PairHudson& hudson, const PairHudsonLanes& lanes,
                        const std::uint64_t* firstBits, PairFastSums& sums) {
    for (const std::uint32_t index : lanes.rest) {
        double num = 0.0, den = 0.0;
        if (!pairHudsonSiteShare(kernel, hudson, hudson.sites[index], firstBits, num, den)) continue;
        sums.num += num;
        sums.den += den;
    }
}

// A site with missing calls for one shuffle, its first population's n1 scored and x1 copies.
inline void addPartialSite(double N, double X, int n1, int x1, PairFastSums& sum) {
    const double n2 = N - n1;
    if (n1 == 0 || n2 == 0) return; // a population unscored: no share
    const double f1 = x1 / (2.0 * n1), f2 = (X - x1) / (2.0 * n2);
    sum.num += (f1 - f2) * (f1 - f2) - f1 * (1 - f1) / (2.0 * n1 - 1) - f2 * (1 - f2) / (2.0 * n2 - 1);
    sum.den += f1 * (1 - f2) + f2 * (1 - f1);
}

void pairHudsonLaneSumsPortable(const PairKernel& kernel, const PairHudson& hudson, const PairHudsonLanes& lanes,
                                const std::uint64_t* const* firstBits, int count, PairFastSums* sums) {
    const std::size_t words = static_cast<std::size_t>(lanes.nWords);
    for (int b = 0; b < count; ++b) {
        const std::uint64_t* const mask = firstBits[b];
        PairFastSums& sum = sums[b];
        sum = {0.0, 0.0, lanes.fixedSize};
        for (std::size_t j = 0; j < lanes.c0.size(); ++j) {
            const std::uint64_t* const group = lanes.completeBits.data() + j / PAIR_LANES * 2 * words * PAIR_LANES;
            const std::size_t lane = j % PAIR_LANES;
            int x1 = 0;
            for (std::size_t w = 0; w < words; ++w)
                x1 += std::popcount(mask[w] & group[w * PAIR_LANES + lane]) +
                      std::popcount(mask[w] & group[(words + w) * PAIR_LANES + lane]);
            sum.num += lanes.c0[j] + x1 * (lanes.c1[j] + x1 * lanes.c2[j]);
            sum.den += lanes.d0[j] + x1 * (lanes.d1[j] + x1 * lanes.d2[j]);
        }
        for (std::size_t j = 0; j < lanes.partialN.size(); ++j) {
            const std::uint64_t* const group = lanes.partialBits.data() + j / PAIR_LANES * 3 * words * PAIR_LANES;
            const std::size_t lane = j % PAIR_LANES;
            int n1 = 0, x1 = 0;
            for (std::size_t w = 0; w < words; ++w) {
                n1 += std::popcount(mask[w] & group[w * PAIR_LANES + lane]);
                x1 += std::popcount(mask[w] & group[(words + w) * PAIR_LANES + lane]) +
                      std::popcount(mask[w] & group[(2 * words + w) * PAIR_LANES + lane]);
            }
            addPartialSite(lanes.partialN[j], lanes.partialX[j], n1, x1, sum);
        }
        addHudsonRestSites(kernel, hudson, lanes, mask, sum);
    }
}

namespace {

using HudsonLaneSums = void (*)(const PairKernel&, const PairHudson&, const PairHudsonLanes&, const std::uint64_t* const*,
                                int, PairFastSums*);

// As for the tally kernel: the resolver runs before a sanitizer's runtime is set up.
__attribute__((no_sanitize("address", "undefined"))) bool wideHudsonLanesHere() {
    return cpuHas(CpuFeature::Avx512Popcount) && cpuHas(CpuFeature::Avx512Dq);
}

} // namespace

// The resolver of this kernel's versions, deliberately of the one form every dispatched kernel's
// resolver has (base/cpu_features.hpp): an ifunc takes one resolver per function.
extern "C" __attribute__((no_sanitize("address", "undefined"))) HudsonLaneSums zelvoraResolvePairHudsonLaneSums() {
#if defined(__x86_64__)
    if (wideHudsonLanesHere()) return pairHudsonLaneSumsWide;
#endif
    return pairHudsonLaneSumsPortable;
}

#if defined(__x86_64__)
void pairHudsonLaneSums(const PairKernel& kernel, const PairHudson& hudson, const PairHudsonLanes& lanes,
                        const std::uint64_t* const* firstBits, int count, PairFastSums* sums)
    __attribute__((ifunc("zelvoraResolvePairHudsonLaneSums")));
#else
void pairHudsonLaneSums(const PairKernel& kernel, const PairHudson& hudson, const PairHudsonLanes& lanes,
                        const std::uint64_t* const* firstBits, int count, PairFastSums* sums) {
    pairHudsonLaneSumsPortable(kernel, hudson, lanes, firstBits, count, sums);
}
#endif

std::vector<PairHudsonLaneVersion> pairHudsonLaneVersionsHere() {
    std::vector<PairHudsonLaneVersion> versions = {{"portable", pairHudsonLaneSumsPortable}};
#if defined(__x86_64__)
    if (wideHudsonLanesHere()) versions.push_back({"avx512-vpopcntdq", pairHudsonLaneSumsWide});
#endif
    return versions;
}

bool pairHudsonOfSums(const PairHudsonLanes& lanes, const PairFastSums& sums, double& fst, double& bound) {
    return ratioOfFastSums(lanes.nTerms, sums, fst, bound);
}

} // namespace zelvora
