#include "permutation/detail/point_pass.hpp"

#include "base/cpu_features.hpp"

#include <bit>
#include <cmath>

#include "numeric/float_sort_bits.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zelvora {

namespace {

PointPass passPortable(const float* column, int n, std::uint32_t threshold, std::uint32_t* top) {
    PointPass pass;
    int numbers = 0, kept = 0;
    bool positiveZero = false, negativeZero = false;
    // Without branches: every number written where the next kept one goes.
    for (int x = 1; x <= n; ++x) {
        const float value = column[x];
        const std::uint32_t raw = std::bit_cast<std::uint32_t>(value);
        const std::uint32_t bits = sortableBits(value);
        const bool number = !std::isnan(value);
        numbers += number;
        positiveZero |= raw == 0u;
        negativeZero |= raw == 0x80000000u;
        top[kept] = bits;
        kept += number & (bits >= threshold);
    }
    pass.numbers = numbers;
    pass.kept = kept;
    pass.positiveZero = positiveZero;
    pass.negativeZero = negativeZero;
    return pass;
}

#if defined(__x86_64__)
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized" // GCC 12's own intrinsics, as in the tally
#endif
__attribute__((target("avx512f"))) PointPass passWide(const float* column, int n, std::uint32_t threshold,
                                                      std::uint32_t* top) {
    const __m512i sign = _mm512_set1_epi32(static_cast<int>(0x80000000u));
    const __m512i exponent = _mm512_set1_epi32(0x7f800000);
    const __m512i magnitudeMask = _mm512_set1_epi32(0x7fffffff);
    const __m512i limit = _mm512_set1_epi32(static_cast<int>(threshold));
    const __m512i zero = _mm512_setzero_si512();
    int numbers = 0, kept = 0;
    __mmask16 positiveZeros = 0, negativeZeros = 0;
    int x = 1;
    for (; x + 15 <= n; x += 16) {
        const __m512i raw = _mm512_loadu_si512(column + x);
        // NaN: all exponent bits set and a mantissa; the others are numbers.
        const __mmask16 number = _mm512_cmple_epu32_mask(_mm512_and_si512(raw, magnitudeMask), exponent);
        positiveZeros |= _mm512_cmpeq_epi32_mask(raw, zero);
        negativeZeros |= _mm512_cmpeq_epi32_mask(raw, sign);
        // sortableBits: negatives all flipped, the others with the sign bit set.
        const __mmask16 negative = _mm512_test_epi32_mask(raw, sign);
        const __m512i bits =
            _mm512_mask_mov_epi32(_mm512_or_si512(raw, sign), negative, _mm512_xor_si512(raw, _mm512_set1_epi32(-1)));
        const __mmask16 keep = number & _mm512_cmpge_epu32_mask(bits, limit);
        _mm512_mask_compressstoreu_epi32(top + kept, keep, bits);
        kept += std::popcount(static_cast<unsigned>(keep));
        numbers += std::popcount(static_cast<unsigned>(number));
    }
    PointPass rest = passPortable(column + x - 1, n - x + 1, threshold, top + kept);
    rest.numbers += numbers;
    rest.kept += kept;
    rest.positiveZero |= positiveZeros != 0;
    rest.negativeZero |= negativeZeros != 0;
    return rest;
}
#pragma GCC diagnostic pop
#endif

using PassKernel = PointPass (*)(const float*, int, std::uint32_t, std::uint32_t*);

// As for the tally kernel: the resolver runs before a sanitizer's runtime is set up.
__attribute__((no_sanitize("address", "undefined"))) bool widePass() { return cpuHas(CpuFeature::Avx512); }

} // namespace

// The resolver of this kernel's versions, deliberately of the one form every dispatched kernel's
// resolver has (base/cpu_features.hpp): an ifunc takes one resolver per function.
extern "C" __attribute__((no_sanitize("address", "undefined"))) PassKernel zelvoraResolvePointPass() {
#if defined(__x86_64__)
    if (widePass()) return passWide;
#endif
    return passPortable;
}

#if defined(__x86_64__)
PointPass keepNumbersAbove(const float* column, int n, std::uint32_t threshold, std::uint32_t* top)
    __attribute__((ifunc("zelvoraResolvePointPass")));
#else
PointPass keepNumbersAbove(const float* column, int n, std::uint32_t threshold, std::uint32_t* top) {
    return passPortable(column, n, threshold, top);
}
#endif

std::vector<PointPassVersion> pointPassVersionsHere() {
    std::vector<PointPassVersion> versions = {{"portable", passPortable}};
#if defined(__x86_64__)
    if (widePass()) versions.push_back({"avx512", passWide});
#endif
    return versions;
}

} // namespace zelvora
