#include "numeric/uniform_random.hpp"

#include <gtest/gtest.h>

#include "support/stream_of_state.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using zelvora::uniformRandom;

constexpr std::int32_t INT32_LOWEST = std::numeric_limits<std::int32_t>::min();
// Floats just below 1 are 2^-24 apart, so this is the second largest float under 1, a tighter
// bound than u < 1.
constexpr float LARGEST_DEVIATE = 1.0f - 0x1p-23f;

struct SeededStream {
    const char* name;
    std::int32_t seed;
    std::array<double, 5> firstFive;
    std::int32_t stateAfterFive;
};

void PrintTo(const SeededStream& c, std::ostream* os) { *os << c.name; }

class UniformRandomSeed : public ::testing::TestWithParam<SeededStream> {};

// Bit patterns make the comparison of two streams exact; state is left advanced by count draws.
std::vector<std::uint32_t> drawBits(std::int32_t& state, int count) {
    std::vector<std::uint32_t> bits;
    for (int k = 0; k < count; ++k) {
        bits.push_back(std::bit_cast<std::uint32_t>(uniformRandom(state)));
    }
    return bits;
}

// Another stream runs first, so the seed must reset the process-wide part of the generator too.
TEST_P(UniformRandomSeed, FirstFiveDeviatesAndFinalState) {
    const SeededStream& stream = GetParam();
    std::int32_t other = -99;
    drawBits(other, 17);
    std::int32_t state = stream.seed;
    for (std::size_t k = 0; k < stream.firstFive.size(); ++k) {
        // The expected values carry seven decimals, so the tolerance is half a unit of the last
        // one.
        EXPECT_NEAR(uniformRandom(state), stream.firstFive[k], 5e-8) << "draw " << k + 1;
    }
    // The integer state is compared exactly, so it catches a divergence that the rounded deviates
    // could hide.
    EXPECT_EQ(state, stream.stateAfterFive);
}

constexpr std::array<double, 5> STREAM_MINUS_TWO = {0.4148744, 0.9894732, 0.7742292, 0.2355160, 0.0584806};
constexpr std::array<double, 5> STREAM_ONE = {0.2853809, 0.2533582, 0.0934685, 0.6084969, 0.9034203};

INSTANTIATE_TEST_SUITE_P(UniformRandom, UniformRandomSeed,
                         ::testing::Values(SeededStream{"MinusTwo", -2, STREAM_MINUS_TWO, 1405800761},
                                           SeededStream{"MinusOne", -1, STREAM_ONE, 1776642162},
                                           SeededStream{"Zero", 0, STREAM_ONE, 1776642162},
                                           // Has no 32-bit negation; starts from 1 like 0 does.
                                           SeededStream{"Int32Min", INT32_LOWEST, STREAM_ONE, 1776642162}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UniformRandom, SameSeedSameStreamAfterOtherDraws) {
    std::int32_t state = -2;
    const std::vector<std::uint32_t> first = drawBits(state, 1000);
    std::int32_t other = -7;
    drawBits(other, 333);
    state = -2;
    EXPECT_EQ(drawBits(state, 1000), first);
}

// Extreme seeds and positive states outside 1..m1 - 1 must still give keys in (0, 1);
// under the sanitizer build this also shows that no step overflows.
TEST(UniformRandom, ExtremeStatesStayInOpenInterval) {
    const std::int32_t seeds[] = {INT32_LOWEST, INT32_LOWEST + 1, -2147483563,
                                  -2147483562,  -2147483399,      std::numeric_limits<std::int32_t>::max(),
                                  2147483563,   2147483562,       1};
    for (const std::int32_t seed : seeds) {
        std::int32_t state = seed;
        for (int k = 0; k < 2000; ++k) {
            const float u = uniformRandom(state);
            // ASSERT leaves the whole test at the first bad draw, so later seeds are not tried.
            ASSERT_GT(u, 0.0f) << "seed " << seed << ", draw " << k;
            ASSERT_LT(u, 1.0f) << "seed " << seed << ", draw " << k;
        }
    }
}

TEST(UniformRandom, LongStreamNeverReachesZeroOrOne) {
    std::int32_t state = -2;
    float smallest = 1.0f;
    float largest = 0.0f;
    // The sum nears 5,000,000, where floats are 0.5 apart and would lose most of each deviate; a
    // double keeps it.
    double sum = 0.0;
    // The mean's standard error is about 0.29 / 3162, or 9e-5, so 1e-3 is roughly eleven of them.
    constexpr int DRAWS = 10'000'000;
    for (int k = 0; k < DRAWS; ++k) {
        const float u = uniformRandom(state);
        smallest = u < smallest ? u : smallest;
        largest = u > largest ? u : largest;
        sum += u;
    }
    EXPECT_GT(smallest, 0.0f);
    EXPECT_LE(largest, LARGEST_DEVIATE);
    EXPECT_LT(largest, 1.0f);
    // A broken combination or shuffle shows up long before the mean drifts by 1e-3.
    EXPECT_NEAR(sum / DRAWS, 0.5, 1e-3);
}

// A block of draws is the same draws one by one, and leaves the stream where they leave it: for
// blocks shorter than the lanes, across the run-ahead's length, from a fresh stream (whose first
// draw sets it up) and from one drawn before, for the seeds of the edge cases.
TEST(UniformRandom, BlocksOfDrawsAreTheDrawsOneByOne) {
    const std::int32_t seeds[] = {-2, 0, -1, INT32_LOWEST, -123456789, 7};
    const int blocks[] = {0, 1, 3, 4, 5, 63, 64, 65, 128, 1649, 7, 1, 400, 2};
    for (const std::int32_t seed : seeds) {
        zelvora::RandomStream one = zelvora::seededStream(seed);
        zelvora::RandomStream block = zelvora::seededStream(seed);
        long drawn = 0;
        for (int round = 0; round < 40; ++round)
            for (const int count : blocks) {
                std::vector<float> values(static_cast<std::size_t>(count) + 1, -1.0f);
                zelvora::uniformRandoms(block, values.data(), count);
                for (int k = 0; k < count; ++k, ++drawn)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(values[static_cast<std::size_t>(k)]),
                              std::bit_cast<std::uint32_t>(zelvora::uniformRandom(one)))
                        << "seed " << seed << ", draw " << drawn;
                ASSERT_EQ(values[static_cast<std::size_t>(count)], -1.0f) << "seed " << seed << ": past the block";
                ASSERT_EQ(block.state, one.state) << "seed " << seed << ", after draw " << drawn;
                ASSERT_EQ(block.secondState, one.secondState) << "seed " << seed;
                ASSERT_EQ(block.lastOutput, one.lastOutput) << "seed " << seed;
                ASSERT_EQ(block.shuffleTable, one.shuffleTable) << "seed " << seed;
            }
    }
}

} // namespace
