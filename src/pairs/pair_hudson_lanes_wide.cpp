// pairHudsonLaneSums for AVX-512 with its popcount: eight sites in a register, a few shuffles at
// once against the same planes, the sites in blocks that stay in the nearest cache.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

#include "pairs/detail/pair_hudson_lanes.hpp"

// Fills one numerator, denominator and size for each shuffle of a batch. The entry function zeroes
// a register pair per shuffle and picks the instantiation for the pair's word count, which takes
// the complete groups block by block and then the partial ones. Both walks add onto the same
// registers, whose eight lanes stay separate subtotals until the entry folds them and adds the
// one-by-one sites. Additions run in another order than in the batch kernel, so the size goes
// along for the bound that pairHudsonOfSums takes from it.
#define HUDSON_WIDE __attribute__((target("avx512f,avx512dq,avx512vpopcntdq")))

namespace zelvora {

#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized" // GCC 12's own intrinsics, as in the tally
#endif

namespace {

constexpr std::size_t BLOCK_BYTES = 16384;
// Four shuffles share each load of the planes. Their four counts, numerators and denominators take
// twelve of the 32 vector registers, leaving room for the planes, the mask and the coefficients.
constexpr int SHUFFLE_GROUP = 4;

// Subtotals per shuffle, one per lane. The arrays start unset and hold PAIR_BATCH_MAX entries, so
// a batch must not be larger.
struct HudsonWideSums {
    __m512d num[PAIR_BATCH_MAX], den[PAIR_BATCH_MAX];
};

[[gnu::always_inline]] HUDSON_WIDE inline __m512i maskedCount(__m512i plane, __m512i mask) {
    return _mm512_popcnt_epi64(_mm512_and_si512(plane, mask));
}

// 1 / d, the processor's estimate refined twice by Newton's step.
[[gnu::always_inline]] HUDSON_WIDE inline __m512d inverse(__m512d d) {
    const __m512d two = _mm512_set1_pd(2.0);
    __m512d r = _mm512_rcp14_pd(d);
    // With d r = 1 - e, the step r (2 - d r) leaves an error of e squared: about 2^-14 becomes
    // 2^-28, then 2^-56, near double precision. A zero d ends as a NaN, so callers must mask such
    // lanes out.
    r = _mm512_mul_pd(r, _mm512_fnmadd_pd(d, r, two));
    return _mm512_mul_pd(r, _mm512_fnmadd_pd(d, r, two));
}

// A deliberate kernel variant of completeGroups in pair_lanes_wide.cpp: the same walk over the
// lanes' planes under a group of shuffles' masks, summing Hudson's numerator and denominator
// where that one sums theta's.
template <int WORDS, int GROUP>
[[gnu::always_inline]] HUDSON_WIDE inline void completeGroups(const PairHudsonLanes& lanes, int g0, int g1,
                                                              const std::uint64_t* const* masks, int b,
                                                              HudsonWideSums& sums) {
    // A positive WORDS fixes the loop length at compile time; 0 falls back to the pair's own word
    // count.
    const std::size_t words = WORDS > 0 ? static_cast<std::size_t>(WORDS) : static_cast<std::size_t>(lanes.nWords);
    __m512d num[GROUP], den[GROUP];
    // The sums continue from the previous block, so they are loaded here and stored back at the
    // end.
    for (int j = 0; j < GROUP; ++j) {
        num[j] = sums.num[b + j];
        den[j] = sums.den[b + j];
    }
    for (int g = g0; g < g1; ++g) {
        const std::uint64_t* const group = lanes.completeBits.data() + static_cast<std::size_t>(g) * 2 * words * PAIR_LANES;
        __m512i x[GROUP];
        for (int j = 0; j < GROUP; ++j) x[j] = _mm512_setzero_si512();
        for (std::size_t w = 0; w < words; ++w) {
            const __m512i one = _mm512_loadu_si512(group + w * PAIR_LANES);
            const __m512i two = _mm512_loadu_si512(group + (words + w) * PAIR_LANES);
            for (int j = 0; j < GROUP; ++j) {
                const __m512i m = _mm512_set1_epi64(static_cast<long long>(masks[b + j][w]));
                // An individual with two copies has its bit in both planes and counts twice. Three
                // carriers of one copy and two of two give 5 + 2 = 7 copies.
                x[j] = _mm512_add_epi64(x[j], _mm512_add_epi64(maskedCount(one, m), maskedCount(two, m)));
            }
        }
        const std::size_t at = static_cast<std::size_t>(g) * PAIR_LANES;
        const __m512d c0 = _mm512_loadu_pd(lanes.c0.data() + at), c1 = _mm512_loadu_pd(lanes.c1.data() + at);
        const __m512d c2 = _mm512_loadu_pd(lanes.c2.data() + at), d0 = _mm512_loadu_pd(lanes.d0.data() + at);
        const __m512d d1 = _mm512_loadu_pd(lanes.d1.data() + at), d2 = _mm512_loadu_pd(lanes.d2.data() + at);
        for (int j = 0; j < GROUP; ++j) {
            const __m512d x1 = _mm512_cvtepi64_pd(x[j]);
            // Horner's form of c0 + c1 x1 + c2 x1^2. Empty lanes have zero coefficients and add
            // nothing.
            num[j] = _mm512_add_pd(num[j], _mm512_fmadd_pd(_mm512_fmadd_pd(c2, x1, c1), x1, c0));
            den[j] = _mm512_add_pd(den[j], _mm512_fmadd_pd(_mm512_fmadd_pd(d2, x1, d1), x1, d0));
        }
    }
    for (int j = 0; j < GROUP; ++j) {
        sums.num[b + j] = num[j];
        sums.den[b + j] = den[j];
    }
}

// Here the first population's scored count changes with the shuffle, so no fixed polynomial in x1
// serves and the frequencies are worked out each time.
template <int WORDS>
HUDSON_WIDE void partialGroups(const PairHudsonLanes& lanes, int g0, int g1, const std::uint64_t* const* masks,
                               int count, HudsonWideSums& sums) {
    const std::size_t words = WORDS > 0 ? static_cast<std::size_t>(WORDS) : static_cast<std::size_t>(lanes.nWords);
    const __m512d one = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd();
    for (int b = 0; b < count; ++b) {
        __m512d num = sums.num[b], den = sums.den[b];
        for (int g = g0; g < g1; ++g) {
            const std::uint64_t* const group = lanes.partialBits.data() + static_cast<std::size_t>(g) * 3 * words * PAIR_LANES;
            __m512i scored = _mm512_setzero_si512(), copies = _mm512_setzero_si512();
            for (std::size_t w = 0; w < words; ++w) {
                const __m512i m = _mm512_set1_epi64(static_cast<long long>(masks[b][w]));
                scored = _mm512_add_epi64(scored, maskedCount(_mm512_loadu_si512(group + w * PAIR_LANES), m));
                copies = _mm512_add_epi64(copies, maskedCount(_mm512_loadu_si512(group + (words + w) * PAIR_LANES), m));
                copies = _mm512_add_epi64(copies, maskedCount(_mm512_loadu_si512(group + (2 * words + w) * PAIR_LANES), m));
            }
            const std::size_t at = static_cast<std::size_t>(g) * PAIR_LANES;
            const __m512d n1 = _mm512_cvtepi64_pd(scored), x1 = _mm512_cvtepi64_pd(copies);
            // An empty lane has N = 0 and no bits set, so both sizes come out zero.
            const __m512d n2 = _mm512_sub_pd(_mm512_loadu_pd(lanes.partialN.data() + at), n1);
            // Both populations scored (empty lanes have none): the others' values are let go.
            const __mmask8 enters = _mm512_cmp_pd_mask(n1, zero, _CMP_GT_OQ) & _mm512_cmp_pd_mask(n2, zero, _CMP_GT_OQ);
            // Scored copies, two per individual. With N = 10, n1 = 4, X = 6 and x1 = 2, f1 = 2/8
            // and f2 = 4/12.
            const __m512d twice1 = _mm512_add_pd(n1, n1), twice2 = _mm512_add_pd(n2, n2);
            const __m512d f1 = _mm512_mul_pd(x1, inverse(twice1));
            const __m512d f2 = _mm512_mul_pd(_mm512_sub_pd(_mm512_loadu_pd(lanes.partialX.data() + at), x1), inverse(twice2));
            const __m512d spread = _mm512_sub_pd(f1, f2);
            const __m512d var1 = _mm512_mul_pd(_mm512_mul_pd(f1, _mm512_sub_pd(one, f1)), inverse(_mm512_sub_pd(twice1, one)));
            const __m512d var2 = _mm512_mul_pd(_mm512_mul_pd(f2, _mm512_sub_pd(one, f2)), inverse(_mm512_sub_pd(twice2, one)));
            // For that example 0.0069 - 0.0268 - 0.0202 = -0.040: a site's numerator may be
            // negative.
            const __m512d siteNum = _mm512_sub_pd(_mm512_fmsub_pd(spread, spread, var1), var2);
            const __m512d siteDen = _mm512_fmadd_pd(f1, _mm512_sub_pd(one, f2), _mm512_mul_pd(f2, _mm512_sub_pd(one, f1)));
            // Zeroing before the addition matters, since one NaN from an unscored population would
            // spoil the lane's subtotal for good.
            num = _mm512_add_pd(num, _mm512_maskz_mov_pd(enters, siteNum));
            den = _mm512_add_pd(den, _mm512_maskz_mov_pd(enters, siteDen));
        }
        sums.num[b] = num;
        sums.den[b] = den;
    }
}

template <int WORDS>
HUDSON_WIDE void allGroups(const PairHudsonLanes& lanes, const std::uint64_t* const* masks, int count,
                           HudsonWideSums& sums) {
    const std::size_t words = WORDS > 0 ? static_cast<std::size_t>(WORDS) : static_cast<std::size_t>(lanes.nWords);
    // A group takes 64 bytes per plane word: with two words 256 bytes, so 64 groups a block. The
    // minimum of 1 keeps the loop advancing when a single group exceeds the block.
    const int completeBlock = static_cast<int>(std::max<std::size_t>(1, BLOCK_BYTES / (2 * words * 64)));
    for (int g0 = 0; g0 < lanes.nCompleteGroups; g0 += completeBlock) {
        const int g1 = std::min(lanes.nCompleteGroups, g0 + completeBlock);
        int b = 0;
        // A batch of 10 runs as shuffles 0-3 and 4-7, then 8 and 9 singly, all on this block
        // before the next is read.
        for (; b + SHUFFLE_GROUP <= count; b += SHUFFLE_GROUP)
            completeGroups<WORDS, SHUFFLE_GROUP>(lanes, g0, g1, masks, b, sums);
        for (; b < count; ++b) completeGroups<WORDS, 1>(lanes, g0, g1, masks, b, sums);
    }
    const int partialBlock = static_cast<int>(std::max<std::size_t>(1, BLOCK_BYTES / (3 * words * 64)));
    for (int g0 = 0; g0 < lanes.nPartialGroups; g0 += partialBlock)
        partialGroups<WORDS>(lanes, g0, std::min(lanes.nPartialGroups, g0 + partialBlock), masks, count, sums);
}

} // namespace

HUDSON_WIDE void pairHudsonLaneSumsWide(const PairKernel& kernel, const PairHudson& hudson, const PairHudsonLanes& lanes,
                                        const std::uint64_t* const* firstBits, int count, PairFastSums* sums) {
    HudsonWideSums wide;
    for (int b = 0; b < count; ++b) wide.num[b] = wide.den[b] = _mm512_setzero_pd();
    switch (lanes.nWords) {
    case 1: allGroups<1>(lanes, firstBits, count, wide); break;
    case 2: allGroups<2>(lanes, firstBits, count, wide); break;
    case 3: allGroups<3>(lanes, firstBits, count, wide); break;
    case 4: allGroups<4>(lanes, firstBits, count, wide); break;
    default: allGroups<0>(lanes, firstBits, count, wide); break;
    }
    for (int b = 0; b < count; ++b) {
        // The size is the same for every shuffle, as it was summed for the largest possible x1 and
        // already covers the rest sites. This assignment must come before the rest sites, which
        // add onto it.
        sums[b] = {_mm512_reduce_add_pd(wide.num[b]), _mm512_reduce_add_pd(wide.den[b]), lanes.fixedSize};
        addHudsonRestSites(kernel, hudson, lanes, firstBits[b], sums[b]);
    }
}

#pragma GCC diagnostic pop

} // namespace zelvora

#endif
