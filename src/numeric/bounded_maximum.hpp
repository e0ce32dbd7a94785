// The maximum of a function of one variable over a bounded interval, without derivatives.
#pragma once

#include <functional>

namespace zelvora {

struct BoundedMaximum {
    double at;       // where the maximum was found
    double value;    // the function there
    int evaluations; // how many times the function was called
};

// Brent's method (golden sections and parabolic steps) on [low, high], to a relative tolerance
// relTol in the argument. Deterministic: the same function gives the same steps.
BoundedMaximum boundedMaximum(const std::function<double(double)>& f, double low, double high, double relTol);

} // namespace zelvora
