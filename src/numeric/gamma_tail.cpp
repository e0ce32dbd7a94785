#include "numeric/gamma_tail.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvora {

namespace {

// Enough terms for a relative error near the rounding of the type at any shape a fit meets: the
// series and the continued fraction each need about sqrt(a) terms more than a small shape.
template <typename Real>
int termLimit(Real a) { return 500 + static_cast<int>(20.0 * std::sqrt(static_cast<double>(a))); }

// x^a e^-x / Gamma(a), in logs: the factor both expansions share.
template <typename Real>
Real logPrefactor(Real a, Real x, Real logGammaA) { return a * std::log(x) - x - logGammaA; }

// P(a, x) by its power series, for x < a + 1 (Abramowitz & Stegun 6.5.29; Press et al.,
// Numerical Recipes, 2nd ed., section 6.2):
// P = x^a e^-x / Gamma(a + 1) * sum_n x^n / ((a + 1)...(a + n)).
template <typename Real>
Real lowerSeries(Real a, Real x, Real logGammaA) {
    const Real eps = std::numeric_limits<Real>::epsilon() / 4;
    Real term = 1 / a;
    Real sum = term;
    Real denominator = a;
    const int limit = termLimit(a);
    for (int n = 1; n <= limit; ++n) {
        denominator += 1;
        term *= x / denominator;
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * eps) break;
    }
    return sum * std::exp(logPrefactor(a, x, logGammaA));
}

// Q(a, x) by its continued fraction, for x >= a + 1, evaluated by the modified Lentz method
// (Numerical Recipes, section 6.2, eq. 6.2.7):
// Q = x^a e^-x / Gamma(a) * 1/(x + 1 - a - 1(1 - a)/(x + 3 - a - 2(2 - a)/(x + 5 - a - ...))).
template <typename Real>
Real upperFraction(Real a, Real x, Real logGammaA) {
    const Real eps = std::numeric_limits<Real>::epsilon() / 2;
    const Real tiny = std::numeric_limits<Real>::min() / std::numeric_limits<Real>::epsilon();
    Real b = x + 1 - a;
    Real c = 1 / tiny;
    Real d = 1 / b;
    Real h = d;
    const int limit = termLimit(a);
    for (int i = 1; i <= limit; ++i) {
        const Real an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1 / d;
        const Real delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1) < eps) break;
    }
    return std::exp(logPrefactor(a, x, logGammaA)) * h;
}

template <typename Real>
Real upperTail(Real a, Real x, Real logGammaA) {
    if (!(x > 0)) return 1;
    if (std::isinf(x)) return 0;
    if (x < a + 1) return std::max(Real(0), 1 - lowerSeries(a, x, logGammaA));
    return std::min(Real(1), upperFraction(a, x, logGammaA));
}

template <typename Real>
Real lowerTail(Real a, Real x, Real logGammaA) {
    if (!(x > 0)) return 0;
    if (std::isinf(x)) return 1;
    if (x < a + 1) return std::min(Real(1), lowerSeries(a, x, logGammaA));
    return std::max(Real(0), 1 - upperFraction(a, x, logGammaA));
}

template <typename Real>
Real intervalProbability(Real a, Real xLow, Real xHigh, Real logGammaA) {
    // Below the mode's neighbourhood the lower tails are the small numbers, above it the upper.
    if (xHigh < a + 1) return lowerTail(a, xHigh, logGammaA) - lowerTail(a, xLow, logGammaA);
    if (xLow >= a + 1) return upperTail(a, xLow, logGammaA) - upperTail(a, xHigh, logGammaA);
    return 1 - lowerTail(a, xLow, logGammaA) - upperTail(a, xHigh, logGammaA);
}

} // namespace

double upperGammaRegularized(double a, double x, double logGammaA) { return upperTail(a, x, logGammaA); }

double lowerGammaRegularized(double a, double x, double logGammaA) { return lowerTail(a, x, logGammaA); }

void gammaTails(double a, double x, double logGammaA, double& lower, double& upper) {
    if (!(x > 0.0) || std::isinf(x)) {
        lower = lowerTail(a, x, logGammaA);
        upper = upperTail(a, x, logGammaA);
    } else if (x < a + 1.0) {
        lower = std::min(1.0, lowerSeries(a, x, logGammaA));
        upper = 1.0 - lower;
    } else {
        upper = std::min(1.0, upperFraction(a, x, logGammaA));
        lower = 1.0 - upper;
    }
}

double gammaIntervalProbability(double a, double xLow, double xHigh, double logGammaA) {
    return intervalProbability(a, xLow, xHigh, logGammaA);
}

long double gammaIntervalProbability(long double a, long double xLow, long double xHigh, long double logGammaA) {
    return intervalProbability(a, xLow, xHigh, logGammaA);
}

} // namespace zelvora
