// One marker for a statistic the data leave undefined (a zero or non-finite
// divisor): a quiet NaN of positive sign, which formatted printing always
// shows as "nan", never as a platform's choice of "nan" or "-nan".
#pragma once

#include <cmath>
#include <limits>

namespace zelvora {

inline constexpr double UNDEFINED = std::numeric_limits<double>::quiet_NaN();

// num / den, or UNDEFINED when either is not finite or den is zero.
inline double ratioOrUndefined(double num, double den) {
    if (!std::isfinite(num) || !std::isfinite(den) || den == 0.0) return UNDEFINED;
    return num / den;
}

// The value to hand to printf: any NaN becomes the one marker.
inline double printable(double value) { return std::isnan(value) ? UNDEFINED : value; }

} // namespace zelvora
