#include "tables/q_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/undefined_value.hpp"

namespace {

using zelvora::SiteValues;
using zelvora::UNDEFINED;

std::vector<double> qValues(const std::vector<double>& p) {
    SiteValues in{};
    SiteValues out{};
    for (std::size_t s = 0; s < p.size(); ++s) in[s + 1] = p[s];
    zelvora::benjaminiHochberg(static_cast<int>(p.size()), in, out);
    return std::vector<double>(out.begin() + 1, out.begin() + 1 + static_cast<long>(p.size()));
}

// Worked by hand: seven sites, one with an undefined p, so m = 6. By ascending p the defined
// sites are 4 (0.005), 1 (0.01), 3 (0.03), 2 (0.04), 7 (0.045) and 6 (0.2); p * m / rank gives
// 0.03, 0.03, 0.06, 0.06, 0.054 and 0.2. The running minimum from the top pulls ranks 3 and 4
// down to rank 5's 0.054; ranks 1 and 2 keep 0.03.
TEST(BenjaminiHochberg, HandWorkedList) {
    const std::vector<double> q = qValues({0.01, 0.04, 0.03, 0.005, UNDEFINED, 0.2, 0.045});
    const std::vector<double> expected = {0.03, 0.054, 0.054, 0.03, UNDEFINED, 0.2, 0.054};
    ASSERT_EQ(q.size(), expected.size());
    for (std::size_t s = 0; s < q.size(); ++s) {
        if (std::isnan(expected[s])) EXPECT_TRUE(std::isnan(q[s])) << s;
        else EXPECT_NEAR(q[s], expected[s], 1e-15) << s;
    }
}

// Raw p * m / rank is 0.04, 0.05, 0.04 and 0.3: rank 2 falls to rank 3's 0.04.
TEST(BenjaminiHochberg, StepUpMakesTheQValuesMonotone) {
    const std::vector<double> q = qValues({0.3, 0.01, 0.025, 0.03});
    EXPECT_NEAR(q[1], 0.04, 1e-15);
    EXPECT_NEAR(q[2], 0.04, 1e-15);
    EXPECT_NEAR(q[3], 0.04, 1e-15);
    EXPECT_NEAR(q[0], 0.3, 1e-15);
}

TEST(BenjaminiHochberg, TiesNoSitesAndNothingDefined) {
    const std::vector<double> ties = qValues({0.02, 0.02, 0.02});
    for (double q : ties) EXPECT_NEAR(q, 0.02, 1e-15);
    EXPECT_TRUE(qValues({}).empty());
    const std::vector<double> undefined = qValues({UNDEFINED, UNDEFINED});
    for (double q : undefined) EXPECT_TRUE(std::isnan(q));
    EXPECT_EQ(qValues({1.0})[0], 1.0);
}

} // namespace
