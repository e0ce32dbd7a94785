#include "permutation/value_sort.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "numeric/float_sort_bits.hpp"
#include "numeric/heap_sort.hpp"

namespace zelvora {

namespace {

constexpr int DIGIT_BITS = 11;
constexpr int DIGIT_VALUES = 1 << DIGIT_BITS;
constexpr int DIGITS = 3; // 33 bits cover the 32

int digit(std::uint32_t bits, int d) { return static_cast<int>((bits >> (DIGIT_BITS * d)) & (DIGIT_VALUES - 1)); }

} // namespace

void radixSortValues(int count, float* values) {
    if (count < 2) return;
    std::vector<std::uint32_t> sortBits(static_cast<std::size_t>(count));
    std::vector<std::uint32_t> sortSpare(static_cast<std::size_t>(count));
    std::array<std::array<int, DIGIT_VALUES>, DIGITS> counts{};
    for (int x = 0; x < count; ++x) {
        sortBits[static_cast<std::size_t>(x)] = sortableBits(values[x]);
        for (int d = 0; d < DIGITS; ++d) ++counts[d][digit(sortBits[static_cast<std::size_t>(x)], d)];
    }
    std::uint32_t* from = sortBits.data();
    std::uint32_t* to = sortSpare.data();
    for (int d = 0; d < DIGITS; ++d) {
        std::array<int, DIGIT_VALUES>& start = counts[d];
        if (start[digit(from[0], d)] == count) continue; // one digit for all: nothing moves
        int sum = 0;
        for (int& count : start) sum += std::exchange(count, sum);
        for (int x = 0; x < count; ++x) to[start[digit(from[x], d)]++] = from[x];
        std::swap(from, to);
    }
    for (int x = 0; x < count; ++x) values[x] = fromSortableBits(from[x]);
}

void sortShuffleValues(int count, float* values) {
    int numbers = 0;
    bool positiveZero = false;
    bool negativeZero = false;
    for (int x = 1; x <= count; ++x) {
        float value = values[x];
        if (std::isnan(value)) continue;
        values[++numbers] = value;
        if (value == 0.0f) (std::signbit(value) ? negativeZero : positiveZero) = true;
    }
    for (int x = numbers + 1; x <= count; ++x) values[x] = std::numeric_limits<float>::quiet_NaN();
    // Equal numbers are equal bit for bit, save +0 and -0: any sort then leaves the same bits
    // in every slot, and only with both zeros present does the heapsort's own placing count.
    if ((positiveZero && negativeZero) || numbers > VALUE_SORT_MAX) heapSort(numbers, values);
    else radixSortValues(numbers, values + 1);
}

} // namespace zelvora
