// The bits of a float rearranged so that their unsigned order is the numeric order of the
// floats (negatives reversed, -0 just before +0): what lets a sort compare or bucket them as
// integers.
#pragma once

#include <bit>
#include <cstdint>

namespace zelvora {

inline std::uint32_t sortableBits(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// The float whose sortableBits these are.
inline float fromSortableBits(std::uint32_t bits) {
    return std::bit_cast<float>((bits & 0x80000000u) != 0 ? bits & 0x7fffffffu : ~bits);
}

} // namespace zelvora
