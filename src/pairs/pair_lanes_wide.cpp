// pairLaneSums for AVX-512 with its popcount: eight sites in a register, a few shuffles at once
// against the same planes, the sites in blocks that stay in the nearest cache while every
// shuffle of the batch goes through them.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

#include "pairs/detail/pair_lanes_kernels.hpp"

#define PAIR_WIDE __attribute__((target("avx512f,avx512dq,avx512vpopcntdq")))

namespace zelvora {

#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized" // GCC 12's own intrinsics, as in the tally
#endif

namespace {

constexpr std::size_t BLOCK_BYTES = 16384;
constexpr int SHUFFLE_GROUP = 4;
constexpr int PARTIAL_GROUP = 2; // more running sums than the registers hold

// Running sums per shuffle, eight lanes each: of the sites without a missing call alpha E and
// gamma E, of the others the numerator's, the denominator's and the sizes' shares.
struct WideSums {
    __m512d squares[PAIR_BATCH_MAX], gammas[PAIR_BATCH_MAX];
    __m512d num[PAIR_BATCH_MAX], den[PAIR_BATCH_MAX], size[PAIR_BATCH_MAX];
};

[[gnu::always_inline]] PAIR_WIDE inline __m512i maskedCount(__m512i plane, __m512i mask) {
    return _mm512_popcnt_epi64(_mm512_and_si512(plane, mask));
}

// Groups [g0, g1) of the sites without a missing call for shuffles b..b + GROUP - 1.
template <int WORDS, int GROUP>
[[gnu::always_inline]] PAIR_WIDE inline void completeGroups(const PairLanes& lanes, int g0, int g1,
                                                            const std::uint64_t* const* masks, int b, WideSums& sums) {
    const std::size_t words = WORDS > 0 ? static_cast<std::size_t>(WORDS) : static_cast<std::size_t>(lanes.nWords);
    __m512d squares[GROUP], gammas[GROUP];
    for (int j = 0; j < GROUP; ++j) {
        squares[j] = sums.squares[b + j];
        gammas[j] = sums.gammas[b + j];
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
                x[j] = _mm512_add_epi64(x[j], _mm512_add_epi64(maskedCount(one, m), maskedCount(two, m)));
            }
        }
        const std::size_t at = static_cast<std::size_t>(g) * PAIR_LANES;
        const __m512d N = _mm512_loadu_pd(lanes.completeN.data() + at);
        const __m512d n1X = _mm512_loadu_pd(lanes.completeN1X.data() + at);
        const __m512d alpha = _mm512_loadu_pd(lanes.completeAlpha.data() + at);
        const __m512d gamma = _mm512_loadu_pd(lanes.completeGamma.data() + at);
        for (int j = 0; j < GROUP; ++j) {
            const __m512d e = _mm512_fmsub_pd(N, _mm512_cvtepi64_pd(x[j]), n1X); // whole numbers: exact
            const __m512d E = _mm512_mul_pd(e, e);
            squares[j] = _mm512_fmadd_pd(alpha, E, squares[j]);
            gammas[j] = _mm512_fmadd_pd(gamma, E, gammas[j]);
        }
    }
    for (int j = 0; j < GROUP; ++j) {
        sums.squares[b + j] = squares[j];
        sums.gammas[b + j] = gammas[j];
    }
}

// 1 / d for whole numbers d >= 1, 0 for d = 0: the processor's estimate refined twice by
// Newton's step, within a few units of the last place of the quotient (the bound allows for it).
[[gnu::always_inline]] PAIR_WIDE inline __m512d inverseOrZero(__m512d d) {
    const __m512d two = _mm512_set1_pd(2.0);
    __m512d r = _mm512_rcp14_pd(d);
    r = _mm512_mul_pd(r, _mm512_fnmadd_pd(d, r, two));
    const __mmask8 nonzero = _mm512_cmp_pd_mask(d, _mm512_setzero_pd(), _CMP_NEQ_OQ);
    return _mm512_maskz_mul_pd(nonzero, r, _mm512_fnmadd_pd(d, r, two));
}

// Groups [g0, g1) of the sites with missing calls for shuffles b..b + GROUP - 1, into their
// numerators', denominators' and sizes' sums.
template <int WORDS, int GROUP>
[[gnu::always_inline]] PAIR_WIDE inline void partialGroups(const PairLanes& lanes, int g0, int g1,
                                                           const std::uint64_t* const* masks, int b, WideSums& sums) {
    const std::size_t words = WORDS > 0 ? static_cast<std::size_t>(WORDS) : static_cast<std::size_t>(lanes.nWords);
    __m512d num[GROUP], den[GROUP], size[GROUP];
    for (int j = 0; j < GROUP; ++j) {
        num[j] = sums.num[b + j];
        den[j] = sums.den[b + j];
        size[j] = sums.size[b + j];
    }
    for (int g = g0; g < g1; ++g) {
        const std::uint64_t* const group = lanes.partialBits.data() + static_cast<std::size_t>(g) * 3 * words * PAIR_LANES;
        __m512i n1[GROUP], x1[GROUP];
        for (int j = 0; j < GROUP; ++j) n1[j] = x1[j] = _mm512_setzero_si512();
        for (std::size_t w = 0; w < words; ++w) {
            const __m512i scored = _mm512_loadu_si512(group + w * PAIR_LANES);
            const __m512i one = _mm512_loadu_si512(group + (words + w) * PAIR_LANES);
            const __m512i two = _mm512_loadu_si512(group + (2 * words + w) * PAIR_LANES);
            for (int j = 0; j < GROUP; ++j) {
                const __m512i m = _mm512_set1_epi64(static_cast<long long>(masks[b + j][w]));
                n1[j] = _mm512_add_epi64(n1[j], maskedCount(scored, m));
                x1[j] = _mm512_add_epi64(x1[j], _mm512_add_epi64(maskedCount(one, m), maskedCount(two, m)));
            }
        }
        const std::size_t at = static_cast<std::size_t>(g) * PAIR_LANES;
        const __m512d N = _mm512_loadu_pd(lanes.partialN.data() + at), X = _mm512_loadu_pd(lanes.partialX.data() + at);
        const __m512d alpha = _mm512_loadu_pd(lanes.partialAlpha.data() + at);
        const __m512d beta = _mm512_loadu_pd(lanes.partialBeta.data() + at);
        const __m512d sizeScale = _mm512_loadu_pd(lanes.partialSizeScale.data() + at);
        const __m512d gamma = _mm512_loadu_pd(lanes.partialGamma.data() + at);
        const __m512d delta = _mm512_loadu_pd(lanes.partialDelta.data() + at);
        for (int j = 0; j < GROUP; ++j) {
            const __m512d first = _mm512_cvtepi64_pd(n1[j]);
            const __m512d v = inverseOrZero(_mm512_mul_pd(first, _mm512_sub_pd(N, first))); // 0: a population unscored
            const __mmask8 enters = _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_NEQ_OQ);
            const __m512d e = _mm512_fmsub_pd(N, _mm512_cvtepi64_pd(x1[j]), _mm512_mul_pd(first, X)); // exact
            const __m512d t = _mm512_mul_pd(_mm512_mul_pd(e, e), v);
            // alpha E v^2 - beta v = v (alpha t - beta), t = E v; the denominator's share adds
            // delta - gamma t. Each running sum takes one addition per group, the rest beside it.
            const __m512d numTerm = _mm512_mul_pd(_mm512_fmsub_pd(alpha, t, beta), v);
            const __m512d denTerm = _mm512_fnmadd_pd(gamma, t, _mm512_maskz_add_pd(enters, numTerm, delta));
            num[j] = _mm512_add_pd(num[j], numTerm);
            den[j] = _mm512_add_pd(den[j], denTerm);
            size[j] = _mm512_fmadd_pd(sizeScale, t, size[j]); // the rest of the sizes once per pair
        }
    }
    for (int j = 0; j < GROUP; ++j) {
        sums.num[b + j] = num[j];
        sums.den[b + j] = den[j];
        sums.size[b + j] = size[j];
    }
}

template <int WORDS>
PAIR_WIDE void allGroups(const PairLanes& lanes, const std::uint64_t* const* masks, int count, WideSums& sums) {
    const std::size_t words = WORDS > 0 ? static_cast<std::size_t>(WORDS) : static_cast<std::size_t>(lanes.nWords);
    const int completeBlock = static_cast<int>(std::max<std::size_t>(1, BLOCK_BYTES / (2 * words * 64)));
    for (int g0 = 0; g0 < lanes.nCompleteGroups; g0 += completeBlock) {
        const int g1 = std::min(lanes.nCompleteGroups, g0 + completeBlock);
        int b = 0;
        for (; b + SHUFFLE_GROUP <= count; b += SHUFFLE_GROUP)
            completeGroups<WORDS, SHUFFLE_GROUP>(lanes, g0, g1, masks, b, sums);
        for (; b < count; ++b) completeGroups<WORDS, 1>(lanes, g0, g1, masks, b, sums);
    }
    // The partial sites' groups walked as the complete sites' are: a deliberate variant of the
    // loop above, over three planes a site and their own group size.
    const int partialBlock = static_cast<int>(std::max<std::size_t>(1, BLOCK_BYTES / (3 * words * 64)));
    for (int g0 = 0; g0 < lanes.nPartialGroups; g0 += partialBlock) {
        const int g1 = std::min(lanes.nPartialGroups, g0 + partialBlock);
        int b = 0;
        for (; b + PARTIAL_GROUP <= count; b += PARTIAL_GROUP)
            partialGroups<WORDS, PARTIAL_GROUP>(lanes, g0, g1, masks, b, sums);
        for (; b < count; ++b) partialGroups<WORDS, 1>(lanes, g0, g1, masks, b, sums);
    }
}

} // namespace

PAIR_WIDE void pairLaneSumsWide(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* const* firstBits,
                                int count, PairFastSums* sums) {
    WideSums wide;
    for (int b = 0; b < count; ++b)
        wide.squares[b] = wide.gammas[b] = wide.num[b] = wide.den[b] = wide.size[b] = _mm512_setzero_pd();
    switch (lanes.nWords) {
    case 1: allGroups<1>(lanes, firstBits, count, wide); break;
    case 2: allGroups<2>(lanes, firstBits, count, wide); break;
    case 3: allGroups<3>(lanes, firstBits, count, wide); break;
    case 4: allGroups<4>(lanes, firstBits, count, wide); break;
    default: allGroups<0>(lanes, firstBits, count, wide); break;
    }
    for (int b = 0; b < count; ++b) {
        const double squares = _mm512_reduce_add_pd(wide.squares[b]), gammas = _mm512_reduce_add_pd(wide.gammas[b]);
        PairFastSums& sum = sums[b];
        sum.num = squares + lanes.fixedNum + _mm512_reduce_add_pd(wide.num[b]);
        sum.den = squares - gammas + lanes.fixedDen + _mm512_reduce_add_pd(wide.den[b]);
        sum.size = squares + gammas + lanes.fixedSize + lanes.partialFixedSize + _mm512_reduce_add_pd(wide.size[b]);
        addRestSites(kernel, lanes, firstBits[b], sum);
    }
}

#pragma GCC diagnostic pop

} // namespace zelvora

#endif
