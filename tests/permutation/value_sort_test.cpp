// The column sort of the threshold pass: numbers ascending, undefined values after them, and in
// every slot the bits the heapsort leaves there.
#include "permutation/value_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/heap_sort.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int SCALE_DOWN = 10; // the sanitizer build is many times slower: fewer columns
#else
constexpr int SCALE_DOWN = 1;
#endif

constexpr float NAN_FLOAT = std::numeric_limits<float>::quiet_NaN();

struct SortCase {
    const char* name;
    std::vector<float> values;
    std::vector<float> sorted; // NaN where an undefined value must stand
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class SortShuffleValues : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortShuffleValues, NumbersAscendThenUndefinedValues) {
    const SortCase& c = GetParam();
    const int n = static_cast<int>(c.values.size());
    // Guard slots on both sides: the sort works on slots 1..n only.
    std::vector<float> slots(static_cast<std::size_t>(n) + 2, -7.0f);
    std::copy(c.values.begin(), c.values.end(), slots.begin() + 1);
    zelvora::sortShuffleValues(n, slots.data());
    EXPECT_EQ(slots.front(), -7.0f);
    EXPECT_EQ(slots.back(), -7.0f);
    for (int i = 1; i <= n; ++i) {
        float want = c.sorted[static_cast<std::size_t>(i) - 1];
        if (std::isnan(want)) EXPECT_TRUE(std::isnan(slots[i])) << "slot " << i;
        else EXPECT_EQ(slots[i], want) << "slot " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ValueSort, SortShuffleValues,
    ::testing::Values(SortCase{"NoUndefined", {0.3f, -1.0f, 0.1f, 0.2f}, {-1.0f, 0.1f, 0.2f, 0.3f}},
                      SortCase{"UndefinedFirst", {NAN_FLOAT, 3.0f, 1.0f, 2.0f}, {1.0f, 2.0f, 3.0f, NAN_FLOAT}},
                      SortCase{"UndefinedBetween",
                               {3.0f, NAN_FLOAT, 1.0f, NAN_FLOAT, 2.0f, -5.0f},
                               {-5.0f, 1.0f, 2.0f, 3.0f, NAN_FLOAT, NAN_FLOAT}},
                      SortCase{"UndefinedOfEitherSign",
                               {-NAN_FLOAT, 0.5f, NAN_FLOAT, -0.5f},
                               {-0.5f, 0.5f, NAN_FLOAT, NAN_FLOAT}},
                      SortCase{"OnlyUndefined", {NAN_FLOAT, NAN_FLOAT}, {NAN_FLOAT, NAN_FLOAT}},
                      SortCase{"OneNumberAmongUndefined", {NAN_FLOAT, NAN_FLOAT, 4.0f}, {4.0f, NAN_FLOAT, NAN_FLOAT}},
                      SortCase{"Single", {1.5f}, {1.5f}}),
    [](const auto& info) { return std::string(info.param.name); });

// The column sort of the threshold pass against the heapsort it stands in for.
std::vector<float> sortedByHeapSort(std::vector<float> slots) {
    int numbers = 0;
    const int n = static_cast<int>(slots.size()) - 1;
    for (int i = 1; i <= n; ++i)
        if (!std::isnan(slots[i])) slots[++numbers] = slots[i];
    for (int i = numbers + 1; i <= n; ++i) slots[i] = std::numeric_limits<float>::quiet_NaN();
    zelvora::heapSort(numbers, slots.data());
    return slots;
}

TEST(SortShuffleValues, GivesTheHeapsortsBitsInEverySlot) {
    // Columns as the result files give them: six decimals, many equal values, negatives, zeros
    // of either sign (printed "-0.000000" for a tiny negative theta), NaN for undefined values.
    std::mt19937 random(99);
    const int columns = 120 / SCALE_DOWN;
    for (int column = 0; column < columns; ++column) {
        const int kind = column % 4;
        std::vector<float> slots(zelvora::N_PERMUTATIONS + 1, 0.0f);
        for (std::size_t i = 1; i < slots.size(); ++i) {
            const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
            double value = kind == 0   ? 0.05 * u * u                             // Fst-like
                           : kind == 1 ? 0.02 * (u - 0.4)                          // theta-like, both signs
                           : kind == 2 ? std::round((u - 0.5) * 6.0) * 1e-7         // zeros of both signs
                                       : (u < 0.1 ? std::nan("") : 200.0 * (u - 0.5)); // NaN and large values
            slots[i] = std::strtof(std::to_string(value).c_str(), nullptr);
        }
        std::vector<float> expected = sortedByHeapSort(slots);
        zelvora::sortShuffleValues(zelvora::N_PERMUTATIONS, slots.data());
        for (std::size_t i = 1; i < slots.size(); ++i) {
            if (std::isnan(expected[i])) {
                ASSERT_TRUE(std::isnan(slots[i])) << "column " << column << ", slot " << i;
            } else {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(slots[i]), std::bit_cast<std::uint32_t>(expected[i]))
                    << "column " << column << ", slot " << i;
            }
        }
    }
}

} // namespace
