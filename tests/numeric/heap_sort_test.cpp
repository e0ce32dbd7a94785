/*
 * Checks an in-place sort of floats that counts its slots from 1, so slot 0 belongs to the caller.
 * Values are wrapped between two guard slots, sorted, checked for intact guards and unwrapped
 * again before a test looks at them. Results are compared in two ways: by value, where +0 and -0
 * are equal, and by bit pattern, where they are not. Random input comes from generators with fixed
 * seeds, so a failing length fails again with the same values.
 */
#include "numeric/heap_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using zelvora::heapSort;

// NaNs with their own payloads: any read-modify-write of a guard slot changes its bits.
const float GUARD_LOW = std::bit_cast<float>(std::uint32_t{0x7fc0dead});
// The two guards differ in their bits, so one copied over the other is noticed as well.
const float GUARD_HIGH = std::bit_cast<float>(std::uint32_t{0xffc0beef});

// Slot 0 and slot n + 1 hold guards around the values in slots 1..n.
std::vector<float> guarded(const std::vector<float>& values) {
    // {5, 3} becomes {low, 5, 3, high}: index 0 is the guard and the values stand at 1 and 2, as
    // heapSort counts them.
    std::vector<float> ra;
    ra.push_back(GUARD_LOW);
    ra.insert(ra.end(), values.begin(), values.end());
    ra.push_back(GUARD_HIGH);
    return ra;
}

void expectGuardsIntact(const std::vector<float>& ra) {
    // Compared as integers because a NaN is unequal even to itself as a float.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ra.front()), std::bit_cast<std::uint32_t>(GUARD_LOW));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ra.back()), std::bit_cast<std::uint32_t>(GUARD_HIGH));
}

std::vector<float> sortedWithHeapSort(const std::vector<float>& values) {
    std::vector<float> ra = guarded(values);
    // The count leaves out both guards, while the pointer is to slot 0, not to the first value.
    heapSort(static_cast<int>(values.size()), ra.data());
    expectGuardsIntact(ra);
    return {ra.begin() + 1, ra.end() - 1};
}

// Two lists hold the same floats, bit for bit, exactly when these sorted lists are equal. As
// integers +0 is 0 and -0 is 0x80000000, so swapping one zero for the other shows.
std::vector<std::uint32_t> sortedBitPatterns(const std::vector<float>& values) {
    std::vector<std::uint32_t> bits;
    for (const float v : values) {
        bits.push_back(std::bit_cast<std::uint32_t>(v));
    }
    std::sort(bits.begin(), bits.end());
    return bits;
}

enum class Fill { Continuous, FewDistinct, AllEqual, Ascending, Descending, SignedZeros };

std::vector<float> makeValues(Fill fill, int n, std::mt19937& rng) {
    std::uniform_real_distribution<float> continuous(-1000.0f, 1000.0f);
    // Both ends are included, so FewDistinct draws from 0, 0.25, 0.5 and 0.75 and has to repeat
    // values once n is above 4.
    std::uniform_int_distribution<int> few(0, 3);
    std::vector<float> values;
    for (int k = 0; k < n; ++k) {
        switch (fill) {
        case Fill::Continuous:
            values.push_back(continuous(rng));
            break;
        case Fill::FewDistinct:
            values.push_back(0.25f * static_cast<float>(few(rng)));
            break;
        case Fill::AllEqual:
            values.push_back(0.95f);
            break;
        case Fill::Ascending:
            values.push_back(static_cast<float>(k) - 7.5f);
            break;
        case Fill::Descending:
            values.push_back(static_cast<float>(n - k) / 3.0f);
            break;
        case Fill::SignedZeros: {
            const int pick = few(rng);
            values.push_back(pick == 0 ? 0.0f : pick == 1 ? -0.0f : pick == 2 ? 1.0f : -1.0f);
            break;
        }
        }
    }
    return values;
}

class HeapSortLength : public ::testing::TestWithParam<int> {};

// Sorted like std::sort, same multiset of bit patterns (so +0 and -0 are neither lost
// nor duplicated), and guard slots untouched.
TEST_P(HeapSortLength, AgreesWithStdSortForEveryFill) {
    const int n = GetParam();
    // The seed depends on the length alone, so a single length run by itself gets the same values
    // as in the whole suite. The fills share the generator, so their order in the list below
    // matters to the values drawn.
    std::mt19937 rng(20240601u + static_cast<unsigned>(n));
    for (const Fill fill :
         {Fill::Continuous, Fill::FewDistinct, Fill::AllEqual, Fill::Ascending, Fill::Descending, Fill::SignedZeros}) {
        const std::vector<float> values = makeValues(fill, n, rng);
        const std::vector<float> result = sortedWithHeapSort(values);
        std::vector<float> expected = values;
        std::sort(expected.begin(), expected.end());
        // Float equality lets +0 and -0 stand in either order, which is needed because std::sort
        // promises no order among equal values.
        EXPECT_EQ(result, expected) << "n = " << n << ", fill " << static_cast<int>(fill);
        EXPECT_EQ(sortedBitPatterns(result), sortedBitPatterns(values))
            << "n = " << n << ", fill " << static_cast<int>(fill);
    }
}

// Many lengths lie around powers of two, where a heap gains a level: 7 values fill three levels
// and the eighth opens a fourth. Even lengths leave the last parent with a single child.
INSTANTIATE_TEST_SUITE_P(HeapSort, HeapSortLength,
                         ::testing::Values(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100,
                                           127, 128, 129, 255, 256, 257, 1000, 1649, 10000));

TEST(HeapSort, FewerThanTwoTouchesNothing) {
    // The values are out of order and outnumber each n, so any move would show. For the smallest
    // int even n - 1 would overflow.
    const std::vector<float> values = {9.0f, -0.0f, 7.0f, 6.0f};
    for (const int n : {1, 0, -1, -2, std::numeric_limits<int>::min()}) {
        std::vector<float> ra = guarded(values);
        const std::vector<float> before = ra;
        heapSort(n, ra.data());
        EXPECT_EQ(std::memcmp(ra.data(), before.data(), ra.size() * sizeof(float)), 0) << "n = " << n;
    }
}

struct FixedSort {
    const char* name;
    std::vector<float> input;
    std::vector<float> output;
};

void PrintTo(const FixedSort& c, std::ostream* os) { *os << c.name; }

class HeapSortFixed : public ::testing::TestWithParam<FixedSort> {};

// Outputs worked by hand through the heap; with signed zeros they show that both
// comparisons are strict (a non-strict test puts the zeros the other way round).
TEST_P(HeapSortFixed, ProducesExactBitPattern) {
    const FixedSort& fixed = GetParam();
    const std::vector<float> result = sortedWithHeapSort(fixed.input);
    // Stops the test on a wrong size, since memcmp reads as many bytes as the result has.
    ASSERT_EQ(result.size(), fixed.output.size());
    EXPECT_EQ(std::memcmp(result.data(), fixed.output.data(), result.size() * sizeof(float)), 0)
        << ::testing::PrintToString(result);
}

// With {-0, 0} neither zero is less than the other, so -0 stays at the top of the heap and is the
// first to go to the last slot, giving {0, -0}. In ZerosAboveRoot the tie between the children
// goes to the left one, -0, which rises above -1 and ends last.
INSTANTIATE_TEST_SUITE_P(HeapSort, HeapSortFixed,
                         ::testing::Values(FixedSort{"Descending", {5.0f, 3.0f}, {3.0f, 5.0f}},
                                           FixedSort{"Ascending", {3.0f, 5.0f}, {3.0f, 5.0f}},
                                           FixedSort{"NegativeZeroFirst", {-0.0f, 0.0f}, {0.0f, -0.0f}},
                                           FixedSort{"PositiveZeroFirst", {0.0f, -0.0f}, {-0.0f, 0.0f}},
                                           FixedSort{"ZerosBelowRoot", {1.0f, -0.0f, 0.0f}, {-0.0f, 0.0f, 1.0f}},
                                           FixedSort{"ZerosAboveRoot", {-1.0f, -0.0f, 0.0f}, {-1.0f, 0.0f, -0.0f}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sort is not stable, so the order of equal zeros is not that of the input; it must still
// depend on nothing but the input.
TEST(HeapSort, SignedZeroMixturesSortToTheSameBitsEveryRun) {
    std::mt19937 rng(7u);
    for (const int n : {2, 3, 8, 33, 500, 9500}) {
        const std::vector<float> values = makeValues(Fill::SignedZeros, n, rng);
        const std::vector<float> first = sortedWithHeapSort(values);
        const std::vector<float> second = sortedWithHeapSort(values);
        EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0) << "n = " << n;
    }
}

} // namespace
