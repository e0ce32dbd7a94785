// The stored form of eight values side by side, and whether every value within each one's bound
// has that same form: storedIfClear lane by lane, for the kernels that keep values in lanes.
#pragma once

#include <cstdint>
#include <cstring>

#include "permutation/two_allele_sums.hpp"

namespace zelvora {

typedef double Lanes __attribute__((vector_size(SITE_LANES * sizeof(double))));
typedef std::int64_t LaneInts __attribute__((vector_size(SITE_LANES * sizeof(double))));
typedef float LaneFloats __attribute__((vector_size(SITE_LANES * sizeof(float))));

// Values from this on are stored through the text (resultValueAsStored's slow way).
inline constexpr double STORED_SMALL_LIMIT = 16.0;
inline constexpr double STORED_MILLION = 1e6;
inline constexpr double STORED_TIE_MARGIN = 0x1p-20; // as in resultValueAsStored

// `clear` is anded with each lane's decision (all ones: decided).
[[gnu::always_inline]] inline void storedLanes(const Lanes& value, const Lanes& bound, float* stored, LaneInts& clear) {
    const Lanes magnitude = value < 0 ? -value : value;
    const Lanes scaled = magnitude * STORED_MILLION;
    const LaneInts whole = __builtin_convertvector(scaled, LaneInts);
    const Lanes fraction = scaled - __builtin_convertvector(whole, Lanes);
    const Lanes offHalf = fraction - 0.5;
    const Lanes distance = offHalf < 0 ? -offHalf : offHalf;
    clear &= (magnitude > bound) & (magnitude + bound < STORED_SMALL_LIMIT) &
             (distance > STORED_TIE_MARGIN + 2 * bound * STORED_MILLION);
    const LaneInts millionths = whole - (fraction > 0.5); // a true comparison is -1
    const LaneFloats rounded = __builtin_convertvector(millionths, LaneFloats) / static_cast<float>(STORED_MILLION);
    const Lanes one = Lanes{} + 1.0;
    const LaneFloats signedRounded = rounded * __builtin_convertvector(value < 0 ? -one : one, LaneFloats); // exact
    std::memcpy(stored, &signedRounded, sizeof signedRounded);
}

} // namespace zelvora
