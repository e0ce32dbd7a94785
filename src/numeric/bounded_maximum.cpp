#include "numeric/bounded_maximum.hpp"

#include <cmath>

namespace zelvora {

// R. P. Brent, Algorithms for Minimization without Derivatives (1973), ch. 5, procedure
// localmin, applied to -f: a golden-section step wherever a parabola through the three best
// points does not fall well inside the bracket.
BoundedMaximum boundedMaximum(const std::function<double(double)>& f, double low, double high, double relTol) {
    const double golden = 0.5 * (3.0 - std::sqrt(5.0));
    double a = low, b = high;
    double v = a + golden * (b - a), w = v, x = v;
    double fx = -f(x), fv = fx, fw = fx;
    int evaluations = 1;
    double d = 0.0, e = 0.0;
    for (int iteration = 0; iteration < 500; ++iteration) {
        const double m = 0.5 * (a + b);
        const double tol = relTol * std::fabs(x) + 1e-300;
        const double t2 = 2.0 * tol;
        if (std::fabs(x - m) <= t2 - 0.5 * (b - a)) break;
        double p = 0.0, q = 0.0, r = 0.0;
        if (std::fabs(e) > tol) {
            r = (x - w) * (fx - fv);
            q = (x - v) * (fx - fw);
            p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0) p = -p;
            else q = -q;
            r = e;
            e = d;
        }
        if (std::fabs(p) < std::fabs(0.5 * q * r) && p > q * (a - x) && p < q * (b - x)) {
            d = p / q; // the parabolic step
            const double u = x + d;
            if (u - a < t2 || b - u < t2) d = x < m ? tol : -tol;
        } else {
            e = (x < m ? b : a) - x; // the golden section
            d = golden * e;
        }
        const double u = std::fabs(d) >= tol ? x + d : (d > 0.0 ? x + tol : x - tol);
        const double fu = -f(u);
        ++evaluations;
        if (fu <= fx) {
            if (u < x) b = x;
            else a = x;
            v = w; fv = fw;
            w = x; fw = fx;
            x = u; fx = fu;
        } else {
            if (u < x) a = u;
            else b = u;
            if (fu <= fw || w == x) {
                v = w; fv = fw;
                w = u; fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u; fv = fu;
            }
        }
    }
    return {x, -fx, evaluations};
}

} // namespace zelvora
