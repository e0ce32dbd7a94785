/*
 * Adds up two totals over the populations of one site: the square of each one's genotype count,
 * and the square of its allele tally divided by that count. One route goes through `counts`; the
 * other holds eight populations side by side in registers, leaves `counts` untouched and turns to
 * the first route when there are too many populations. On x86-64 the loader asks
 * zelvoraResolveTwoAlleleTally which route tallyTwoAlleleSums is bound to, so callers see a single
 * function.
 */
#include "permutation/two_allele_tally.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zelvora {

namespace {

void sumsThroughCounts(const GenotypePlanes& planes, int s, const std::uint64_t* mask, const TwoAlleleSites& sites,
                       int* counts, double& squares, double& ratioSum) {
    tallySite(planes, s, mask, sites.nPop, counts);
    twoAlleleSums(sites, s, counts, squares, ratioSum);
}

#if defined(__x86_64__)
// GCC 12's own intrinsics fill a don't-care source operand from an undefined register, which its
// -Wmaybe-uninitialized reports inside them.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Lanes g * 8 .. g * 8 + 7 of populations 1..16 (rows as buildPopulationMasks lays them out: zero
// past nPop, so such a lane counts nothing and adds nothing, 1 / 0 being looked up as 0).
template <int GROUPS, int PLANES>
[[gnu::always_inline]] __attribute__((target("avx512f,avx512dq,avx512vpopcntdq"))) inline void sumsInLanes(
    const std::uint64_t* bits, std::size_t words, const std::uint64_t* rows, const std::int8_t* copies,
    const double* inverse, double& squares, double& ratioSum) {
    // Lane k of count[q][g] is the running count of plane q for population g * 8 + k + 1.
    __m512i count[PLANES][GROUPS];
    for (int q = 0; q < PLANES; ++q)
        for (int g = 0; g < GROUPS; ++g) count[q][g] = _mm512_setzero_si512();
    for (std::size_t w = 0; w < words; ++w)
        for (int q = 0; q < PLANES; ++q) {
            const __m512i word = _mm512_set1_epi64(static_cast<long long>(bits[static_cast<std::size_t>(q) * words + w]));
            for (int g = 0; g < GROUPS; ++g) {
                // Rows lie group after group, then word after word, eight populations to a word:
                // with 10 words, group 1 at word 2 starts at (1 * 10 + 2) * 8 = 96. The load is an
                // unaligned one, so the rows need no 64-byte alignment.
                const __m512i row = _mm512_loadu_si512(rows + (static_cast<std::size_t>(g) * words + w) * LANES);
                count[q][g] = _mm512_add_epi64(count[q][g], _mm512_popcnt_epi64(_mm512_and_si512(word, row)));
            }
        }
    __m512d squareSum = _mm512_setzero_pd(), ratio = _mm512_setzero_pd();
    for (int g = 0; g < GROUPS; ++g) {
        __m512i n = _mm512_setzero_si512(), x = _mm512_setzero_si512();
        for (int q = 0; q < PLANES; ++q) {
            n = _mm512_add_epi64(n, count[q][g]);
            // For one lane, plane counts 3 and 2 with copies 2 and 1 give n = 5 and x = 3 * 2 + 2
            // * 1 = 8, which then add 25 to the squares and 64 / 5 = 12.8 to the ratios.
            x = _mm512_add_epi64(x, _mm512_mullo_epi64(count[q][g], _mm512_set1_epi64(copies[q])));
        }
        const __m512d size = _mm512_cvtepi64_pd(n), allele = _mm512_cvtepi64_pd(x);
        squareSum = _mm512_add_pd(squareSum, _mm512_mul_pd(size, size)); // whole numbers: exact
        // n itself is the index, at 8 bytes a double, so the table must reach the largest count a
        // population can have.
        const __m512d inverseSize = _mm512_i64gather_pd(n, inverse, 8);
        ratio = _mm512_add_pd(ratio, _mm512_mul_pd(_mm512_mul_pd(allele, allele), inverseSize));
    }
    squares = _mm512_reduce_add_pd(squareSum);
    ratioSum = _mm512_reduce_add_pd(ratio);
}

__attribute__((target("avx512f,avx512dq,avx512vpopcntdq"))) void sumsWide(const GenotypePlanes& planes, int s,
                                                                          const std::uint64_t* mask,
                                                                          const TwoAlleleSites& sites, int* counts,
                                                                          double& squares, double& ratioSum) {
    const int nPop = sites.nPop;
    if (nPop > LANE_POPULATIONS_MAX) return sumsThroughCounts(planes, s, mask, sites, counts, squares, ratioSum);
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    // The rows for the lanes begin after nPop + 1 rows of `words` each: with 5 populations and 10
    // words, at mask word 60.
    const std::uint64_t* const rows = mask + (static_cast<std::size_t>(nPop) + 1) * words;
    const std::uint64_t* const bits = planes.bits.data() + planes.firstPlane[static_cast<std::size_t>(s)] * words;
    std::int8_t copies[3];
    for (int q = 0; q < 3; ++q) copies[q] = sites.copies[q][static_cast<std::size_t>(s)];
    const double* const inverse = sites.inverseOf.data();
    const bool three = sites.nPlanes[static_cast<std::size_t>(s)] == 3;
    // Up to 8 populations fit one register a plane, 9 to 16 take two. Both numbers are template
    // arguments, so the kernel's loops over groups and planes have fixed lengths.
    if (nPop <= static_cast<int>(LANES)) {
        if (three) return sumsInLanes<1, 3>(bits, words, rows, copies, inverse, squares, ratioSum);
        return sumsInLanes<1, 2>(bits, words, rows, copies, inverse, squares, ratioSum);
    }
    if (three) return sumsInLanes<2, 3>(bits, words, rows, copies, inverse, squares, ratioSum);
    sumsInLanes<2, 2>(bits, words, rows, copies, inverse, squares, ratioSum);
}
#pragma GCC diagnostic pop
#endif

using SumsKernel = void (*)(const GenotypePlanes&, int, const std::uint64_t*, const TwoAlleleSites&, int*, double&,
                            double&);

// As for the tally kernel: the resolver runs before a sanitizer's runtime is set up.
__attribute__((no_sanitize("address", "undefined"))) bool wideSums() {
#if defined(__x86_64__)
    // Must come before the feature tests: an ifunc resolver can run before the constructors that
    // otherwise fill in the processor data.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vpopcntdq");
#else
    return false;
#endif
}

} // namespace

// C linkage keeps the name unmangled, as the ifunc attribute finds its resolver by that exact
// string.
extern "C" __attribute__((no_sanitize("address", "undefined"))) SumsKernel zelvoraResolveTwoAlleleTally() {
#if defined(__x86_64__)
    if (wideSums()) return sumsWide;
#endif
    return sumsThroughCounts;
}

#if defined(__x86_64__)
void tallyTwoAlleleSums(const GenotypePlanes& planes, int s, const std::uint64_t* mask, const TwoAlleleSites& sites,
                        int* counts, double& squares, double& ratioSum)
    __attribute__((ifunc("zelvoraResolveTwoAlleleTally")));
#else
void tallyTwoAlleleSums(const GenotypePlanes& planes, int s, const std::uint64_t* mask, const TwoAlleleSites& sites,
                        int* counts, double& squares, double& ratioSum) {
    sumsThroughCounts(planes, s, mask, sites, counts, squares, ratioSum);
}
#endif

std::vector<TwoAlleleTallyVersion> twoAlleleTallyVersionsHere() {
    std::vector<TwoAlleleTallyVersion> versions = {{"through counts", sumsThroughCounts}};
#if defined(__x86_64__)
    if (wideSums()) versions.push_back({"avx512-vpopcntdq", sumsWide});
#endif
    return versions;
}

} // namespace zelvora
