#include "permutation/p_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "numeric/undefined_value.hpp"

namespace {

constexpr float NAN_FLOAT = std::numeric_limits<float>::quiet_NaN();

TEST(PermutationP, StoredValueIsTheResultFieldReadBack) {
    // Six decimals, rounded on the exact binary value, then the nearest float.
    EXPECT_EQ(zelvora::storedValue(0.087301587301587297), 0.087302f);
    EXPECT_EQ(zelvora::storedValue(0.0000004), 0.0f);
    EXPECT_EQ(zelvora::storedValue(-0.0302), -0.0302f);
    EXPECT_EQ(zelvora::storedValue(123.4567894), 123.456789f);
    EXPECT_TRUE(std::isnan(zelvora::storedValue(zelvora::UNDEFINED)));
}

TEST(PermutationP, CountsValuesAtLeastTheObservedAndUndefinedOnes) {
    // Slot 0 is never read.
    const std::vector<float> values = {99.0f, 0.1f, 0.3f, 0.2f, NAN_FLOAT, 0.2f, -1.0f};
    const int n = static_cast<int>(values.size()) - 1;
    EXPECT_EQ(zelvora::countAtLeast(values.data(), n, 0.2f), 4); // 0.3, 0.2, 0.2 and the NaN
    EXPECT_EQ(zelvora::countAtLeast(values.data(), n, 0.3000001f), 1);
    EXPECT_EQ(zelvora::countAtLeast(values.data(), n, -1.0f), 6);
    EXPECT_EQ(zelvora::permutationP(0, 10000), 1.0 / 10001.0);
    EXPECT_EQ(zelvora::permutationP(10000, 10000), 1.0);
}

TEST(PermutationP, SiteAndExperimentwiseP) {
    std::vector<float> column(10001, 0.25f);
    column[1] = 0.087302f; // the observed value's own field, read back
    column[2] = 0.087301f;
    // 0.0873024 is stored as 0.087302, as shuffle 1 is: per site it ties with shuffle 1 and
    // counts it. The maxima are compared in single precision, without the six decimals: there
    // 0.0873024 lies above shuffle 1, which no longer counts.
    EXPECT_EQ(zelvora::siteP(column.data(), 10000, 0.0873024), 10000.0 / 10001.0);
    EXPECT_EQ(zelvora::experimentwiseP(column.data(), 10000, 0.0873024), 9999.0 / 10001.0);
    // 0.08730151 is stored as 0.087302 too, but is below it in single precision.
    EXPECT_EQ(zelvora::siteP(column.data(), 10000, 0.08730151), 10000.0 / 10001.0);
    EXPECT_EQ(zelvora::experimentwiseP(column.data(), 10000, 0.08730151), 10000.0 / 10001.0);
    EXPECT_TRUE(std::isnan(zelvora::siteP(column.data(), 10000, zelvora::UNDEFINED)));
    EXPECT_TRUE(std::isnan(zelvora::experimentwiseP(column.data(), 10000, zelvora::UNDEFINED)));
}

} // namespace
