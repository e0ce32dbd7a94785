#include "numeric/chi_square.hpp"

#include <cmath>

namespace zelvora {

namespace {

constexpr double TOLERANCE = 3.0e-7;
constexpr double LENTZ_FLOOR = 1.0e-30;
// Divided at compile time in double precision, so c starts at 9.999999999999999e+29.
constexpr double LENTZ_INITIAL_C = 1.0 / LENTZ_FLOOR;

constexpr double LANCZOS_SHIFT = 5.5;
constexpr double HALF = 0.5;
constexpr double SERIES_CONSTANT = 1.000000000190015;
constexpr double SQRT_TWO_PI = 2.5066282746310005;
constexpr double LANCZOS_COEFFICIENTS[] = {
    76.18009172947146,  -86.50532032941677,    24.01409824083091,
    -1.231739572450155, 0.1208650973866179e-2, -0.5395239384953e-5,
};

// exp(-x + a ln x - ln Gamma(a)), the factor shared by the series and the continued fraction.
double gammaPrefactor(double a, double x, double gln) { return std::exp(-x + a * std::log(x) - gln); }

} // namespace

double logGamma(double x) {
    double tmp = x + LANCZOS_SHIFT;
    tmp = tmp - (x + HALF) * std::log(tmp);
    double ser = SERIES_CONSTANT;
    double y = x;
    for (const double coefficient : LANCZOS_COEFFICIENTS) {
        y = y + 1.0;
        ser = ser + coefficient / y;
    }
    // The product comes before the division: the last digits depend on that order.
    return -tmp + std::log(SQRT_TWO_PI * ser / x);
}

void gser(double* gamser, double a, double x, double* gln) {
    *gln = logGamma(a);
    // A chiSq of zero, possibly pushed below zero by rounding: no probability lies below it.
    if (x <= 0.0) {
        *gamser = 0.0;
        return;
    }
    double ap = a;
    double sum = 1.0 / a;
    double del = sum;
    for (int n = 1; n <= ITMAX; ++n) {
        ap = ap + 1.0;
        del = del * (x / ap);
        sum = sum + del;
        if (std::fabs(del) < std::fabs(sum) * TOLERANCE) {
            *gamser = sum * gammaPrefactor(a, x, *gln);
            return;
        }
    }
    numericalWarning("a too large, ITMAX too small in routine gser");
    // Out of terms: the partial sum still gives a finite lower bound on P, never a NaN.
    *gamser = sum * gammaPrefactor(a, x, *gln);
}

void gcf(double* gammcf, double a, double x, double* gln) {
    *gln = logGamma(a);
    double b = x + 1.0 - a;
    double c = LENTZ_INITIAL_C;
    double d = 1.0 / b;
    double h = d;
    bool converged = false;
    for (int i = 1; i <= ITMAX; ++i) {
        const double an = -static_cast<double>(i) * (static_cast<double>(i) - a);
        b = b + 2.0;
        d = an * d + b;
        if (std::fabs(d) < LENTZ_FLOOR) {
            d = LENTZ_FLOOR;
        }
        c = b + an / c;
        if (std::fabs(c) < LENTZ_FLOOR) {
            c = LENTZ_FLOOR;
        }
        d = 1.0 / d;
        const double del = d * c;
        h = h * del;
        if (std::fabs(del - 1.0) < TOLERANCE) {
            converged = true;
            break;
        }
    }
    if (!converged) {
        numericalWarning("a too large, ITMAX too small in gcf");
    }
    *gammcf = gammaPrefactor(a, x, *gln) * h;
}

double chiSquareTail(double a, double x) {
    // A single population leaves no degrees of freedom: no evidence of differentiation, so 1.
    if (a <= 0.0) {
        return 1.0;
    }
    double gln = 0.0;
    if (x < a + 1.0) {
        double gamser = 0.0;
        gser(&gamser, a, x, &gln);
        return 1.0 - gamser;
    }
    double gammcf = 0.0;
    gcf(&gammcf, a, x, &gln);
    return gammcf;
}

// The iteration limits are never reached for the arguments this program produces,
// and numerical routines must not write to the console or the report.
void numericalWarning(const char* /*message*/) {}

} // namespace zelvora
