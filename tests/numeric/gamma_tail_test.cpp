// The incomplete gamma tails against closed forms, far into the tails where 1 - P would lose
// every digit, and Brent's maximiser on functions whose maximum is known.
#include <gtest/gtest.h>

#include <cmath>

#include "numeric/bounded_maximum.hpp"
#include "numeric/gamma_tail.hpp"

namespace zelvora {
namespace {

struct TailCase {
    double a;
    double x;
    double upper; // Q(a, x) in closed form
};

// Q(1, x) = e^-x; Q(1/2, x) = erfc(sqrt x); Q(2, x) = (1 + x) e^-x; Q(3, x) = (1 + x + x^2/2) e^-x.
const TailCase TAIL_CASES[] = {
    {1.0, 0.5, std::exp(-0.5)},
    {1.0, 40.0, std::exp(-40.0)},
    {1.0, 700.0, std::exp(-700.0)},
    {0.5, 0.01, std::erfc(0.1)},
    {0.5, 30.0, std::erfc(std::sqrt(30.0))},
    {2.0, 1.0, 2.0 * std::exp(-1.0)},
    {2.0, 3.5, 4.5 * std::exp(-3.5)},
    {2.0, 200.0, 201.0 * std::exp(-200.0)},
    {3.0, 2.9, (1.0 + 2.9 + 2.9 * 2.9 / 2.0) * std::exp(-2.9)},
    {3.0, 90.0, (1.0 + 90.0 + 90.0 * 90.0 / 2.0) * std::exp(-90.0)},
};

TEST(GammaTails, MatchTheClosedFormsToTheirLastDigitsInBothTails) {
    for (const TailCase& c : TAIL_CASES) {
        const double lg = std::lgamma(c.a);
        const double q = upperGammaRegularized(c.a, c.x, lg);
        const double p = lowerGammaRegularized(c.a, c.x, lg);
        EXPECT_NEAR(q / c.upper, 1.0, 1e-12) << "a " << c.a << " x " << c.x;
        EXPECT_NEAR(p + q, 1.0, 1e-14) << "a " << c.a << " x " << c.x;
    }
}

TEST(GammaTails, StayWithinZeroAndOneAtLargeShapesAndAtTheEnds) {
    // At a = 50000 the mass sits near x = a: either side a few standard deviations out.
    const double a = 50000.0, lg = std::lgamma(a), sd = std::sqrt(a);
    for (double z : {-8.0, -2.0, 0.0, 2.0, 8.0}) {
        const double q = upperGammaRegularized(a, a + z * sd, lg);
        EXPECT_GE(q, 0.0);
        EXPECT_LE(q, 1.0);
        EXPECT_NEAR(q, 0.5 * std::erfc(z / std::sqrt(2.0)), 0.01) << z;
    }
    EXPECT_GT(upperGammaRegularized(a, a + 12.0 * sd, lg), 0.0);
    EXPECT_EQ(upperGammaRegularized(3.0, 0.0, std::lgamma(3.0)), 1.0);
    EXPECT_EQ(lowerGammaRegularized(3.0, 0.0, std::lgamma(3.0)), 0.0);
    EXPECT_NEAR(gammaIntervalProbability(1.0, 1.0, 2.0, 0.0), std::exp(-1.0) - std::exp(-2.0), 1e-15);
    EXPECT_NEAR(gammaIntervalProbability(1.0, 50.0, 51.0, 0.0) / (std::exp(-50.0) - std::exp(-51.0)), 1.0, 1e-12);
}

TEST(BoundedMaximum, FindsInteriorMaximaToTheToleranceAndStaysInItsInterval) {
    struct Case {
        double low, high, at;
    };
    for (const Case c : {Case{2.0, 100000.0, 7.25}, Case{0.0, 1.0, 0.3}, Case{2.0, 10.0, 9.999}, Case{1.0, 5.0, 4.0}}) {
        const auto f = [&c](double x) { return -std::log(x / c.at) * std::log(x / c.at) - 0.1 * (x - c.at) * (x - c.at); };
        const BoundedMaximum found = boundedMaximum(f, c.low, c.high, 1e-10);
        EXPECT_NEAR(found.at, c.at, 1e-6 * c.at) << c.at;
        EXPECT_GE(found.at, c.low);
        EXPECT_LE(found.at, c.high);
    }
    // A maximum past the end is found at that end.
    const BoundedMaximum edge = boundedMaximum([](double x) { return x; }, 2.0, 3.0, 1e-10);
    EXPECT_NEAR(edge.at, 3.0, 1e-6);
}

} // namespace
} // namespace zelvora
