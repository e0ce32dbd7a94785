/*
 * Checks the upper tail Q(a, x) of the chi-square distribution against closed forms, quoted digits
 * and its own two halves. chiSquareTail gets Q either as 1 - P from the series in gser or directly
 * from the continued fraction in gcf, and both routines also hand back ln Gamma(a) through their
 * last argument. The closed forms and quoted values judge the result from outside with a
 * tolerance. The later tests call gser and gcf directly and compare with exact equality, which
 * ties each answer to the routine that must have produced it.
 */
#include "numeric/chi_square.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace {

using zelvora::chiSquareTail;
using zelvora::gcf;
using zelvora::gser;
using zelvora::logGamma;

// Q(a, x) in closed form for the half-integer and integer a that the statistics use.
double qHalf(double x) { return std::erfc(std::sqrt(x)); }
double qOne(double x) { return std::exp(-x); }
// One step of Q(a + 1, x) = Q(a, x) + x^a exp(-x) / Gamma(a + 1) from a = 1/2: Gamma(3/2) is
// sqrt(pi) / 2, which gives the factor 2 sqrt(x / pi).
double qOneAndHalf(double x) { return std::erfc(std::sqrt(x)) + 2.0 * std::sqrt(x / std::numbers::pi) * std::exp(-x); }
double qTwo(double x) { return std::exp(-x) * (1.0 + x); }
// For an integer a the tail is exp(-x) times the sum of x^k / k! for k below a, so the divisors
// here are 2! and 3!.
double qFour(double x) { return std::exp(-x) * (1.0 + x + x * x / 2.0 + x * x * x / 6.0); }

struct ClosedForm {
    const char* name;
    double a;
    double (*q)(double);
};

// GoogleTest finds this overload by the argument's type and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const ClosedForm& c, std::ostream* os) { *os << c.name; }

class ChiSquareClosedForm : public ::testing::TestWithParam<ClosedForm> {};

// The grid crosses a + 1, so both the series and the continued fraction are checked.
TEST_P(ChiSquareClosedForm, AgreesWithinOneInTenMillionFromZeroToFifty) {
    const ClosedForm& form = GetParam();
    for (int k = 0; k <= 2000; ++k) {
        // Multiplying, not adding up steps, keeps rounding errors from piling up; k = 2000 gives x
        // = 50.
        const double x = k * 0.025;
        // The tolerance is absolute: at x = 50 with a = 1 the true tail is about 2e-22, so there
        // the check only asks for a value within 1e-7 of zero.
        EXPECT_NEAR(chiSquareTail(form.a, x), form.q(x), 1e-7) << "a = " << form.a << ", x = " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(ChiSquare, ChiSquareClosedForm,
                         ::testing::Values(ClosedForm{"Half", 0.5, qHalf}, ClosedForm{"One", 1.0, qOne},
                                           ClosedForm{"OneAndHalf", 1.5, qOneAndHalf}, ClosedForm{"Two", 2.0, qTwo},
                                           ClosedForm{"Four", 4.0, qFour}),
                         [](const auto& info) { return std::string(info.param.name); });

struct KnownTail {
    const char* name;
    double a;
    double x;
    double expected;
    double tolerance; // half a unit in the last digit quoted
};

void PrintTo(const KnownTail& c, std::ostream* os) { *os << c.name; }

class ChiSquareKnownValue : public ::testing::TestWithParam<KnownTail> {};

TEST_P(ChiSquareKnownValue, MatchesQuotedDigits) {
    const KnownTail& known = GetParam();
    EXPECT_NEAR(chiSquareTail(known.a, known.x), known.expected, known.tolerance)
        << "a = " << known.a << ", x = " << known.x;
}

// Here a is half the degrees of freedom and x half the statistic: the 5% point 3.841459 for one
// degree becomes a = 0.5, x = 1.9207295. The last row can be worked by hand, as Q(2, 3) = 4
// exp(-3) = 0.19915.
INSTANTIATE_TEST_SUITE_P(ChiSquare, ChiSquareKnownValue,
                         ::testing::Values(KnownTail{"ExpMinusOne", 1.0, 1.0, std::exp(-1.0), 1e-7},
                                           // 5% points of chi-square with 1 and 2 degrees of freedom, halved.
                                           KnownTail{"FivePercentOneDf", 0.5, 1.9207295, 0.0500, 5e-5},
                                           KnownTail{"FivePercentTwoDf", 1.0, 2.9957325, 0.0500, 5e-5},
                                           KnownTail{"SeriesHalf", 0.5, 0.001, 0.96433, 5e-6},
                                           KnownTail{"SeriesOneAndHalf", 1.5, 0.001, 0.99998, 5e-6},
                                           // x = a + 1 exactly: the continued-fraction side.
                                           KnownTail{"FractionAtAPlusOne", 2.0, 3.0, 0.19915, 5e-6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChiSquareTail, IsExactlyOneAtZeroAndJustBelowZero) {
    const double xs[] = {0.0, -0.0, -std::numeric_limits<double>::denorm_min(), -1e-300, -1e-12};
    for (int twiceA = 1; twiceA <= 8; ++twiceA) {
        const double a = twiceA / 2.0;
        for (const double x : xs) {
            EXPECT_EQ(chiSquareTail(a, x), 1.0) << "a = " << a << ", x = " << x;
        }
    }
}

TEST(ChiSquareTail, NoDegreesOfFreedomGivesOneNeverNaN) {
    // A NaN equals nothing, itself included, so the exact comparison below fails on it. The
    // infinite x shows that the rule for a <= 0 holds whatever x is.
    const double as[] = {0.0, -0.0, -0.5, -1.0, -std::numeric_limits<double>::infinity()};
    const double xs[] = {-1e-12, 0.0, 1e-9, 0.5, 1.0, 1.9207295, 50.0, 1e300, std::numeric_limits<double>::infinity()};
    for (const double a : as) {
        for (const double x : xs) {
            EXPECT_EQ(chiSquareTail(a, x), 1.0) << "a = " << a << ", x = " << x;
        }
    }
}

// The series serves strictly below a + 1 and the continued fraction from a + 1 on; at the
// hand-over the series' P and the continued fraction's Q must add to 1.
TEST(ChiSquareTail, SidesMeetAndHandOverAtAPlusOne) {
    for (int twiceA = 1; twiceA <= 8; ++twiceA) {
        const double a = twiceA / 2.0;
        // The largest double below a + 1, so a limit misplaced by a single rounding step can be
        // noticed.
        const double justBelow = std::nextafter(a + 1.0, 0.0);
        double p = 0.0;
        double pBelow = 0.0;
        double q = 0.0;
        double glnSeries = 0.0;
        double glnFraction = 0.0;
        gser(&p, a, a + 1.0, &glnSeries);
        gcf(&q, a, a + 1.0, &glnFraction);
        EXPECT_NEAR(p + q, 1.0, 1e-7) << "a = " << a;
        EXPECT_EQ(glnSeries, logGamma(a));
        EXPECT_EQ(glnFraction, logGamma(a));

        // Exact equality, because the tail must be the very number gcf returned; the series agrees
        // only to rounding and could differ in the last bits.
        EXPECT_EQ(chiSquareTail(a, a + 1.0), q) << "a = " << a;
        gser(&pBelow, a, justBelow, &glnSeries);
        EXPECT_EQ(chiSquareTail(a, justBelow), 1.0 - pBelow) << "a = " << a;
    }
}

// ln Gamma(a) is stored even where the series returns at once.
TEST(ChiSquareTail, SeriesStoresLogGammaAndZeroForNonPositiveX) {
    for (const double x : {0.0, -1e-12, -3.0}) {
        // Starting from NaN proves that both outputs are written, since a value left alone would
        // fail the comparisons.
        double p = std::numeric_limits<double>::quiet_NaN();
        double gln = std::numeric_limits<double>::quiet_NaN();
        gser(&p, 2.5, x, &gln);
        EXPECT_EQ(p, 0.0) << "x = " << x;
        EXPECT_EQ(gln, logGamma(2.5)) << "x = " << x;
    }
}

// Arguments far outside the program's range exhaust ITMAX: a finite value comes back
// and nothing is printed.
TEST(ChiSquareTail, OutOfIterationsCarriesOnSilently) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    double p = std::numeric_limits<double>::quiet_NaN();
    double q = std::numeric_limits<double>::quiet_NaN();
    double glnSeries = 0.0;
    double glnFraction = 0.0;
    // x = 999 lies below a + 1 = 1001, so chiSquareTail takes the series for these arguments too
    // and must return exactly 1 - p.
    gser(&p, 1000.0, 999.0, &glnSeries);
    gcf(&q, 1e5, 1e5 + 1.0, &glnFraction);
    const double tail = chiSquareTail(1000.0, 999.0);
    zelvora::numericalWarning("a too large, ITMAX too small in routine gser");
    // Fetching the text also ends the capture, so it comes before the expectations, whose own
    // failure messages must reach the real output.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(p > 0.0 && p < 1.0) << p;
    EXPECT_TRUE(std::isfinite(q)) << q;
    EXPECT_EQ(tail, 1.0 - p);
    EXPECT_EQ(glnSeries, logGamma(1000.0));
    EXPECT_EQ(glnFraction, logGamma(1e5));
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

TEST(ChiSquareLogGamma, StaysWithinTwoInTenBillionOfLgamma) {
    for (int k = 0; k <= 7960; ++k) {
        const double x = 0.5 + k * 0.025;
        // The bound is absolute because ln Gamma is zero at x = 1 and x = 2, both on this grid,
        // where a relative bound would leave no room at all.
        EXPECT_NEAR(logGamma(x), std::lgamma(x), 2e-10) << "x = " << x;
    }
}

TEST(ChiSquareLogGamma, QuotedValues) {
    // The exact values are ln 1, ln sqrt(pi) and ln 24, since Gamma(5) = 4!.
    EXPECT_NEAR(logGamma(1.0), 0.0, 1e-15);
    EXPECT_NEAR(logGamma(0.5), 0.5723649429, 5e-11);
    EXPECT_NEAR(logGamma(5.0), 3.1780538303, 5e-11);
}

} // namespace
