#include "permutation/value_sort.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

namespace zelvora {

namespace {

constexpr int DIGIT_BITS = 11;
constexpr int DIGIT_VALUES = 1 << DIGIT_BITS;
constexpr int DIGITS = 3; // 33 bits cover the 32

std::array<std::uint32_t, VALUE_SORT_MAX> sortBits;
std::array<std::uint32_t, VALUE_SORT_MAX> sortSpare;

// Unsigned order of these bits is the numeric order of the floats (negatives reversed).
std::uint32_t sortableBits(float value) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

float fromSortableBits(std::uint32_t bits) {
    return std::bit_cast<float>((bits & 0x80000000u) != 0 ? bits & 0x7fffffffu : ~bits);
}

int digit(std::uint32_t bits, int d) { return static_cast<int>((bits >> (DIGIT_BITS * d)) & (DIGIT_VALUES - 1)); }

} // namespace

void radixSortValues(int n, float* values) {
    if (n < 2) return;
    std::array<std::array<int, DIGIT_VALUES>, DIGITS> counts{};
    for (int i = 0; i < n; ++i) {
        sortBits[static_cast<std::size_t>(i)] = sortableBits(values[i]);
        for (int d = 0; d < DIGITS; ++d) ++counts[d][digit(sortBits[static_cast<std::size_t>(i)], d)];
    }
    std::uint32_t* from = sortBits.data();
    std::uint32_t* to = sortSpare.data();
    for (int d = 0; d < DIGITS; ++d) {
        std::array<int, DIGIT_VALUES>& start = counts[d];
        if (start[digit(from[0], d)] == n) continue; // one digit for all: nothing moves
        int sum = 0;
        for (int& count : start) sum += std::exchange(count, sum);
        for (int i = 0; i < n; ++i) to[start[digit(from[i], d)]++] = from[i];
        std::swap(from, to);
    }
    for (int i = 0; i < n; ++i) values[i] = fromSortableBits(from[i]);
}

} // namespace zelvora
