/*
 * Turns the genotype bit planes of two-allele sites into groups of SITE_LANES sites whose words
 * lie side by side, then works out sum(n^2) and sum(x^2 / n) over the populations for a whole
 * group at once. buildSiteLanes must run first; its lanes stay unchanged while siteLaneSums is
 * called with one group number and a shuffle's population masks. The two sums have the shape
 * twoAlleleLanes takes for the sites from firstSite + g * SITE_LANES on. A portable and an AVX-512
 * kernel do the same counting, and the processor decides which one siteLaneSums is bound to.
 */
#include "permutation/detail/site_lanes.hpp"

#include "base/cpu_features.hpp"

#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zelvora {

// Within a group the order is plane, then word, then lane: word w of plane k for one site is at (k
// * words + w) * SITE_LANES + lane, so one 512-bit load takes the same word of eight sites. Plane
// 0 marks the scored individuals, plane 1 those with at least one copy of the counted allele,
// plane 2 those with two.
void buildSiteLanes(const GenotypePlanes& planes, const TwoAlleleSites& sites, int firstSite, int lastSite,
                    SiteLanePlanes& lanes) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    lanes.firstSite = firstSite;
    // The empty range needs its own case: sites 1 to 0 would give -1 / 8 + 1 = 1 group. Sites 1 to
    // 8 give one group, 1 to 9 give two.
    lanes.nGroups = lastSite < firstSite ? 0 : (lastSite - firstSite) / SITE_LANES + 1;
    lanes.nWords = planes.nWords;
    const std::size_t groups = static_cast<std::size_t>(lanes.nGroups);
    // Zeros are needed because the planes are merged in with OR below, and lanes without a usable
    // site keep them.
    lanes.bits.assign(groups * LANE_PLANES * words * SITE_LANES, 0);
    lanes.scored.assign(groups * SITE_LANES, 0);
    lanes.copies.assign(groups * SITE_LANES, 0);
    for (int s = firstSite; s <= lastSite; ++s) {
        const std::size_t at = static_cast<std::size_t>(s);
        // A skipped site keeps zero bits and totals, so its populations all count n = 0 and x = 0.
        if (sites.usable[at] == 0) continue;
        // With firstSite 1, site 10 goes to group 1, lane 1.
        const std::size_t g = static_cast<std::size_t>(s - firstSite) / SITE_LANES;
        const std::size_t lane = static_cast<std::size_t>(s - firstSite) % SITE_LANES;
        std::uint64_t* const group = lanes.bits.data() + g * LANE_PLANES * words * SITE_LANES;
        const std::size_t first = planes.firstPlane[at];
        for (int q = 0; q < sites.nPlanes[at]; ++q) {
            const std::uint64_t* const plane = planes.bits.data() + (first + static_cast<std::size_t>(q)) * words;
            const int copies = sites.copies[q][at];
            for (std::size_t w = 0; w < words; ++w) {
                group[(0 * words + w) * SITE_LANES + lane] |= plane[w];
                // Two copies set a bit in both planes, so adding the two popcounts gives the
                // copies: individuals with 0, 1 and 2 copies give 2 + 1 = 3.
                if (copies >= 1) group[(1 * words + w) * SITE_LANES + lane] |= plane[w];
                if (copies == 2) group[(2 * words + w) * SITE_LANES + lane] |= plane[w];
            }
        }
        // The site's totals do not depend on the shuffle; the kernels subtract from them to get
        // the last population without counting it.
        std::int64_t scored = 0, copies = 0;
        for (std::size_t w = 0; w < words; ++w) {
            scored += std::popcount(group[(0 * words + w) * SITE_LANES + lane]);
            copies += std::popcount(group[(1 * words + w) * SITE_LANES + lane]) +
                      std::popcount(group[(2 * words + w) * SITE_LANES + lane]);
        }
        lanes.scored[g * SITE_LANES + lane] = scored;
        lanes.copies[g * SITE_LANES + lane] = copies;
    }
}

namespace {

// The masks of populations 1 to nPop - 1 must not overlap, and whatever they leave out is taken as
// population nPop, whose own mask is not read. Both outputs need room for SITE_LANES values.
void sumsPortable(const SiteLanePlanes& lanes, int g, const std::uint64_t* mask, int nPop, const double* inverse,
                  double* squares, double* ratioSum) {
    const std::size_t words = static_cast<std::size_t>(lanes.nWords);
    const std::uint64_t* const group =
        lanes.bits.data() + static_cast<std::size_t>(g) * LANE_PLANES * words * SITE_LANES;
    for (int lane = 0; lane < SITE_LANES; ++lane) {
        std::int64_t scoredLeft =
            lanes.scored[static_cast<std::size_t>(g) * SITE_LANES + static_cast<std::size_t>(lane)];
        std::int64_t copiesLeft =
            lanes.copies[static_cast<std::size_t>(g) * SITE_LANES + static_cast<std::size_t>(lane)];
        double sumSquares = 0, sum = 0;
        for (int p = 1; p <= nPop; ++p) {
            std::int64_t n = scoredLeft, x = copiesLeft; // the last population: what the others left
            if (p < nPop) {
                n = x = 0;
                for (std::size_t w = 0; w < words; ++w) {
                    // Rows are numbered by population from 1, so row 0 is skipped.
                    const std::uint64_t m = mask[static_cast<std::size_t>(p) * words + w];
                    n += std::popcount(m & group[(0 * words + w) * SITE_LANES + static_cast<std::size_t>(lane)]);
                    x += std::popcount(m & group[(1 * words + w) * SITE_LANES + static_cast<std::size_t>(lane)]) +
                         std::popcount(m & group[(2 * words + w) * SITE_LANES + static_cast<std::size_t>(lane)]);
                }
                scoredLeft -= n;
                copiesLeft -= x;
            }
            const double size = static_cast<double>(n), allele = static_cast<double>(x);
            sumSquares += size * size;
            // n is used as an index, so the table must reach the largest population size and have
            // an entry for 0, which an empty population reads. A population with n = 4 and x = 3
            // adds 16 to the squares and 9 * 0.25 = 2.25 here.
            sum += allele * allele * inverse[n];
        }
        squares[lane] = sumSquares;
        ratioSum[lane] = sum;
    }
}

#if defined(__x86_64__)
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized" // GCC 12's own intrinsics, as in the tally
#endif
// One population's n^2 and x^2 / n added to the eight sites' sums.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512dq"))) inline void
addPopulation(const __m512i& n, const __m512i& x, const double* inverse, __m512d& squareSum, __m512d& ratio) {
    // This conversion of 64-bit integers is the AVX512DQ instruction that wideLaneSums asks for.
    const __m512d size = _mm512_cvtepi64_pd(n), allele = _mm512_cvtepi64_pd(x);
    squareSum = _mm512_add_pd(squareSum, _mm512_mul_pd(size, size)); // whole numbers: exact
    // The gather looks up eight different inverses, one per lane, with n as the index and 8 bytes
    // as the step.
    ratio = _mm512_add_pd(ratio, _mm512_mul_pd(_mm512_mul_pd(allele, allele),
                                               _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xff, n, inverse, 8)));
}

// Keeps one running count per lane, so each mask word is read once for all eight sites. It may run
// only where wideLaneSums holds, since other processors lack its instructions.
__attribute__((target("avx512f,avx512dq,avx512vpopcntdq"))) void sumsWide(const SiteLanePlanes& lanes, int g,
                                                                          const std::uint64_t* mask, int nPop,
                                                                          const double* inverse, double* squares,
                                                                          double* ratioSum) {
    const std::size_t words = static_cast<std::size_t>(lanes.nWords);
    const std::uint64_t* const group =
        lanes.bits.data() + static_cast<std::size_t>(g) * LANE_PLANES * words * SITE_LANES;
    __m512i scoredLeft = _mm512_loadu_si512(lanes.scored.data() + static_cast<std::size_t>(g) * SITE_LANES);
    __m512i copiesLeft = _mm512_loadu_si512(lanes.copies.data() + static_cast<std::size_t>(g) * SITE_LANES);
    __m512d squareSum = _mm512_setzero_pd(), ratio = _mm512_setzero_pd();
    for (int p = 1; p < nPop; ++p) {
        __m512i n = _mm512_setzero_si512(), x = _mm512_setzero_si512();
        const std::uint64_t* const own = mask + static_cast<std::size_t>(p) * words;
        for (std::size_t w = 0; w < words; ++w) {
            // The same individuals are picked for all eight sites, so one mask word is copied to
            // every lane.
            const __m512i m = _mm512_set1_epi64(static_cast<long long>(own[w]));
            n = _mm512_add_epi64(n,
                                 _mm512_popcnt_epi64(_mm512_and_si512(m, _mm512_loadu_si512(group + w * SITE_LANES))));
            x = _mm512_add_epi64(
                x, _mm512_popcnt_epi64(_mm512_and_si512(m, _mm512_loadu_si512(group + (words + w) * SITE_LANES))));
            x = _mm512_add_epi64(
                x, _mm512_popcnt_epi64(_mm512_and_si512(m, _mm512_loadu_si512(group + (2 * words + w) * SITE_LANES))));
        }
        scoredLeft = _mm512_sub_epi64(scoredLeft, n);
        copiesLeft = _mm512_sub_epi64(copiesLeft, x);
        addPopulation(n, x, inverse, squareSum, ratio);
    }
    // The remainder is the last population; with nPop = 1 the loop does not run and this is the
    // whole sample.
    addPopulation(scoredLeft, copiesLeft, inverse, squareSum, ratio);
    _mm512_storeu_pd(squares, squareSum);
    _mm512_storeu_pd(ratioSum, ratio);
}
#pragma GCC diagnostic pop
#endif

using LaneSums = void (*)(const SiteLanePlanes&, int, const std::uint64_t*, int, const double*, double*, double*);

// As for the tally kernel: the resolver runs before a sanitizer's runtime is set up.
__attribute__((no_sanitize("address", "undefined"))) bool wideLaneSums() {
    return cpuHas(CpuFeature::Avx512Popcount) && cpuHas(CpuFeature::Avx512Dq);
}

} // namespace

// The resolver of this kernel's versions, deliberately of the one form every dispatched
// kernel's resolver has (base/cpu_features.hpp): an ifunc takes one resolver per function.
extern "C" __attribute__((no_sanitize("address", "undefined"))) LaneSums zelvoraResolveSiteLaneSums() {
#if defined(__x86_64__)
    // Only an address is returned here; the choice is made when the symbol is bound, not at each
    // call.
    if (wideLaneSums()) return sumsWide;
#endif
    return sumsPortable;
}

#if defined(__x86_64__)
// The attribute names the resolver by its symbol, which is why that function is extern "C" and
// defined in this same source.
void siteLaneSums(const SiteLanePlanes& lanes, int g, const std::uint64_t* mask, int nPop, const double* inverse,
                  double* squares, double* ratioSum) __attribute__((ifunc("zelvoraResolveSiteLaneSums")));
#else
void siteLaneSums(const SiteLanePlanes& lanes, int g, const std::uint64_t* mask, int nPop, const double* inverse,
                  double* squares, double* ratioSum) {
    sumsPortable(lanes, g, mask, nPop, inverse, squares, ratioSum);
}
#endif

std::vector<SiteLaneVersion> siteLaneVersionsHere() {
    std::vector<SiteLaneVersion> versions = {{"portable", sumsPortable}};
#if defined(__x86_64__)
    // Listed under the resolver's own condition, so every entry returned can be run on this
    // processor.
    if (wideLaneSums()) versions.push_back({"avx512-vpopcntdq", sumsWide});
#endif
    return versions;
}

} // namespace zelvora
