// Upper-tail probability of the chi-square distribution through the
// regularized incomplete gamma function.
#pragma once

namespace zelvora {

inline constexpr int ITMAX = 100;

// Q(a, x) = Gamma(a, x) / Gamma(a); for a = df / 2 and x = chiSq / 2 the
// probability that a chi-square variable with df degrees of freedom exceeds chiSq.
double chiSquareTail(double a, double x);

// P(a, x) by its power series; stores ln Gamma(a) through gln.
void gser(double* gamser, double a, double x, double* gln);

// Q(a, x) by its continued fraction (modified Lentz); stores ln Gamma(a) through gln.
void gcf(double* gammcf, double a, double x, double* gln);

// ln Gamma(x) for x > 0, Lanczos approximation.
double logGamma(double x);

// Receives the message of a routine that ran out of iterations; shows nothing.
void numericalWarning(const char* message);

} // namespace zelvora
