#include "numeric/gamma_tail.hpp"

#include <cmath>
#include <limits>

namespace zelvora {

namespace {

// Enough terms for a relative error near the rounding of a double at any shape a fit meets: the
// series and the continued fraction each need about sqrt(a) terms more than a small shape.
int termLimit(double a) { return 500 + static_cast<int>(20.0 * std::sqrt(a)); }

// x^a e^-x / Gamma(a), in logs: the factor both expansions share.
double logPrefactor(double a, double x, double logGammaA) { return a * std::log(x) - x - logGammaA; }

// P(a, x) by its power series, for x < a + 1 (Abramowitz & Stegun 6.5.29; Press et al.,
// Numerical Recipes, 2nd ed., section 6.2):
// P = x^a e^-x / Gamma(a + 1) * sum_n x^n / ((a + 1)...(a + n)).
double lowerSeries(double a, double x, double logGammaA) {
    double term = 1.0 / a;
    double sum = term;
    double denominator = a;
    const int limit = termLimit(a);
    for (int n = 1; n <= limit; ++n) {
        denominator += 1.0;
        term *= x / denominator;
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * 1e-17) break;
    }
    return sum * std::exp(logPrefactor(a, x, logGammaA));
}

// Q(a, x) by its continued fraction, for x >= a + 1, evaluated by the modified Lentz method
// (Numerical Recipes, section 6.2, eq. 6.2.7):
// Q = x^a e^-x / Gamma(a) * 1/(x + 1 - a - 1(1 - a)/(x + 3 - a - 2(2 - a)/(x + 5 - a - ...))).
double upperFraction(double a, double x, double logGammaA) {
    constexpr double TINY = std::numeric_limits<double>::min() / std::numeric_limits<double>::epsilon();
    double b = x + 1.0 - a;
    double c = 1.0 / TINY;
    double d = 1.0 / b;
    double h = d;
    const int limit = termLimit(a);
    for (int i = 1; i <= limit; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < TINY) d = TINY;
        c = b + an / c;
        if (std::fabs(c) < TINY) c = TINY;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < 1e-16) break;
    }
    return std::exp(logPrefactor(a, x, logGammaA)) * h;
}

} // namespace

double upperGammaRegularized(double a, double x, double logGammaA) {
    if (!(x > 0.0)) return 1.0;
    if (std::isinf(x)) return 0.0;
    if (x < a + 1.0) return 1.0 - lowerSeries(a, x, logGammaA);
    return upperFraction(a, x, logGammaA);
}

double lowerGammaRegularized(double a, double x, double logGammaA) {
    if (!(x > 0.0)) return 0.0;
    if (std::isinf(x)) return 1.0;
    if (x < a + 1.0) return lowerSeries(a, x, logGammaA);
    return 1.0 - upperFraction(a, x, logGammaA);
}

double gammaIntervalProbability(double a, double xLow, double xHigh, double logGammaA) {
    // Below the mode's neighbourhood the lower tails are the small numbers, above it the upper.
    if (xHigh < a + 1.0) return lowerGammaRegularized(a, xHigh, logGammaA) - lowerGammaRegularized(a, xLow, logGammaA);
    if (xLow >= a + 1.0) return upperGammaRegularized(a, xLow, logGammaA) - upperGammaRegularized(a, xHigh, logGammaA);
    return 1.0 - lowerGammaRegularized(a, xLow, logGammaA) - upperGammaRegularized(a, xHigh, logGammaA);
}

} // namespace zelvora
