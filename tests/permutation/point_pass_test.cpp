// The points' one pass over a column, in each version this processor runs: the numbers at or
// above the threshold as sortable bits in column order, the count of numbers and both zeros seen,
// on columns of NaN, infinities, both zeros and numbers, of every length around the vectors' 16.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "numeric/float_sort_bits.hpp"
#include "permutation/detail/point_pass.hpp"

namespace zelvora {
namespace {

TEST(PointPass, KeepsTheNumbersAtOrAboveTheThresholdInColumnOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float choices[] = {0.0f, -0.0f, 0.25f, -0.25f, nan, -nan, inf, -inf, 1e-7f, 3.5f, -1e30f};
    std::mt19937 random(3);
    for (int n : {0, 1, 15, 16, 17, 31, 33, 100, 1000}) {
        for (int round = 0; round < 8; ++round) {
            std::vector<float> column(static_cast<std::size_t>(n) + 1, 0.0f);
            for (int x = 1; x <= n; ++x)
                column[static_cast<std::size_t>(x)] = round % 2 == 0
                                                          ? choices[random() % std::size(choices)]
                                                          : std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
            const std::uint32_t threshold = round < 2 ? 0u : sortableBits(round % 3 == 0 ? -0.0f : 0.1f * round - 0.4f);
            std::vector<std::uint32_t> want;
            int numbers = 0;
            bool positiveZero = false, negativeZero = false;
            for (int x = 1; x <= n; ++x) {
                const float v = column[static_cast<std::size_t>(x)];
                if (std::isnan(v)) continue;
                ++numbers;
                positiveZero |= std::bit_cast<std::uint32_t>(v) == 0u;
                negativeZero |= std::bit_cast<std::uint32_t>(v) == 0x80000000u;
                if (sortableBits(v) >= threshold) want.push_back(sortableBits(v));
            }
            for (const PointPassVersion& version : pointPassVersionsHere()) {
                SCOPED_TRACE(std::string(version.name) + ", n " + std::to_string(n) + ", round " +
                             std::to_string(round));
                std::vector<std::uint32_t> top(static_cast<std::size_t>(n) + 1, 7u);
                const PointPass pass = version.pass(column.data(), n, threshold, top.data());
                EXPECT_EQ(pass.numbers, numbers);
                EXPECT_EQ(pass.positiveZero, positiveZero);
                EXPECT_EQ(pass.negativeZero, negativeZero);
                ASSERT_EQ(pass.kept, static_cast<int>(want.size()));
                EXPECT_TRUE(std::equal(want.begin(), want.end(), top.begin()));
            }
        }
    }
}

} // namespace
} // namespace zelvora
