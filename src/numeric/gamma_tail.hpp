// The regularized incomplete gamma functions P(a, x) and Q(a, x) = 1 - P(a, x), each computed in
// its own right, so that a tail far below the rounding of 1 keeps its digits.
#pragma once

namespace zelvora {

// Q(a, x) for a > 0, x >= 0: the probability that a chi-square variable of 2a degrees of freedom
// exceeds 2x. logGammaA is ln Gamma(a), worked out once by the caller for many x.
double upperGammaRegularized(double a, double x, double logGammaA);

// P(a, x), the same way.
double lowerGammaRegularized(double a, double x, double logGammaA);

// Both: the one that is the smaller number where x lies computed, the other as 1 less it.
void gammaTails(double a, double x, double logGammaA, double& lower, double& upper);

// P(xLow <= X <= xHigh) for X of the gamma law of shape a and scale 1 (0 <= xLow <= xHigh),
// taken as a difference of whichever tails keep its digits.
double gammaIntervalProbability(double a, double xLow, double xHigh, double logGammaA);

// The same in extended precision, for a likelihood whose maximum must be found to the last digits
// of a double.
long double gammaIntervalProbability(long double a, long double xLow, long double xHigh, long double logGammaA);

} // namespace zelvora
