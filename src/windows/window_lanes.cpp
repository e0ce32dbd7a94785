#include "windows/detail/window_lanes.hpp"

#include "base/cpu_features.hpp"

#include <limits>

#include "permutation/stored_lanes.hpp"
#include "windows/detail/window_guard.hpp"

namespace zelvora {

namespace {

constexpr double EPSILON = std::numeric_limits<double>::epsilon();
// The bounds' own sums and products are rounded too: a margin far above those few roundings.
constexpr double BOUND_MARGIN = 1 + 0x1p-20;
// Any finite value is below this; NaN and infinity are not.
constexpr double INFINITY_LIMIT = std::numeric_limits<double>::max();

[[gnu::always_inline]] inline void lanesOf(const WindowLaneSums& in, WindowLaneValues& out) {
    const auto column = [](Lanes& lanes, const double* values) { std::memcpy(&lanes, values, sizeof lanes); };
    Lanes A, B, C, F, componentsBound, fstBound, inverseN;
    column(A, in.sumA);
    column(B, in.sumB);
    column(C, in.sumC);
    column(F, in.sumFst);
    column(componentsBound, in.componentsBound);
    column(fstBound, in.fstBound);
    column(inverseN, in.inverseFstSites);
    // The mean Fst(w): the formulas' sum lies within fstBound of ours, and their division and
    // our product by the inverse lie within an epsilon of the quotient together.
    const Lanes fst = F * inverseN;
    const Lanes fstSize = fst < 0 ? -fst : fst;
    const Lanes fstBoundOut = (fstBound * inverseN + 2 * EPSILON * fstSize) * BOUND_MARGIN;
    LaneInts fstClear = (inverseN > 0) & (fstSize < INFINITY_LIMIT) & (fstBoundOut < INFINITY_LIMIT);
    // Theta, A / (A + B + C), each of the formulas' sums within beta of ours.
    const Lanes beta = componentsBound * BOUND_MARGIN;
    const Lanes sizeA = A < 0 ? -A : A, sizeB = B < 0 ? -B : B, sizeC = C < 0 ? -C : C;
    const Lanes denominator = A + B + C;
    const Lanes largerAB = sizeA > sizeB ? sizeA : sizeB;
    const Lanes size = largerAB > sizeC ? largerAB : sizeC;
    // Two roundings in each of the two denominators, of at most the three terms' sizes.
    const Lanes boundDenominator = (3 * beta + 2 * EPSILON * (sizeA + sizeB + sizeC + 3 * beta)) * BOUND_MARGIN;
    const Lanes sizeDenominator = denominator < 0 ? -denominator : denominator;
    // thetaOfSums calls a denominator within 16 epsilons of the largest term zero: decided here
    // only clear of that line (and so at least twice its bound from zero).
    const LaneInts denominatorClear = sizeDenominator > 2 * boundDenominator + 32 * EPSILON * (size + beta);
    const Lanes inverseDenominator = 1 / denominator;
    const Lanes theta = A * inverseDenominator; // the product: two roundings, within an epsilon
    const Lanes thetaSize = theta < 0 ? -theta : theta;
    const Lanes sizeInverse = inverseDenominator < 0 ? -inverseDenominator : inverseDenominator;
    // With the denominator's bound below half of it, 1 / (|den| - bound) is at most 2 / |den|.
    const Lanes thetaBound =
        ((beta + thetaSize * boundDenominator) * (2 * sizeInverse) + 2 * EPSILON * thetaSize) * BOUND_MARGIN;
    // NaN and infinity fail these comparisons: such a lane is not clear.
    LaneInts thetaClear = denominatorClear & (size < INFINITY_LIMIT) & (beta < INFINITY_LIMIT) &
                          (thetaSize < INFINITY_LIMIT) & (thetaBound < INFINITY_LIMIT);
    storedLanes(fst, fstBoundOut, out.fstStored, fstClear);
    storedLanes(theta, thetaBound, out.thetaStored, thetaClear);
    std::memcpy(out.fst, &fst, sizeof fst);
    std::memcpy(out.fstBound, &fstBoundOut, sizeof fstBoundOut);
    std::memcpy(out.theta, &theta, sizeof theta);
    std::memcpy(out.thetaBound, &thetaBound, sizeof thetaBound);
    std::memcpy(out.fstClear, &fstClear, sizeof fstClear);
    std::memcpy(out.thetaClear, &thetaClear, sizeof thetaClear);
}

using WindowLanesKernel = void (*)(const WindowLaneSums&, WindowLaneValues&);

void lanesPortable(const WindowLaneSums& in, WindowLaneValues& out) { lanesOf(in, out); }

#if defined(__x86_64__)
__attribute__((target("avx512f,avx512dq"))) void lanesWide(const WindowLaneSums& in, WindowLaneValues& out) {
    lanesOf(in, out);
}
#endif

// As for the tally kernel: the resolver runs before a sanitizer's runtime is set up.
__attribute__((no_sanitize("address", "undefined"))) bool wideLanes() { return cpuHas(CpuFeature::Avx512Dq); }

} // namespace

// The resolver of this kernel's versions, deliberately of the one form every dispatched kernel's
// resolver has (base/cpu_features.hpp): an ifunc takes one resolver per function.
extern "C" __attribute__((no_sanitize("address", "undefined"))) WindowLanesKernel zelvoraResolveWindowLanes() {
#if defined(__x86_64__)
    if (wideLanes()) return lanesWide;
#endif
    return lanesPortable;
}

#if defined(__x86_64__)
void windowLanes(const WindowLaneSums& sums, WindowLaneValues& out) __attribute__((ifunc("zelvoraResolveWindowLanes")));
#else
void windowLanes(const WindowLaneSums& sums, WindowLaneValues& out) { lanesPortable(sums, out); }
#endif

std::vector<WindowLanesVersion> windowLanesVersionsHere() {
    std::vector<WindowLanesVersion> versions = {{"portable", lanesPortable}};
#if defined(__x86_64__)
    if (wideLanes()) versions.push_back({"avx512", lanesWide});
#endif
    return versions;
}

bool keepWindowLane(const WindowLaneValues& values, int j, int nSites, int nFstSites, float& fstStored,
                    float& thetaStored, float& maxFst, float& maxTheta) {
    // A window without a site for a statistic has the undefined value whatever its sums: the
    // stored form of NaN, resultValueAsStored's quiet NaN.
    const float undefined = std::numeric_limits<float>::quiet_NaN();
    float fst = undefined, theta = undefined;
    float newMaxFst = maxFst, newMaxTheta = maxTheta;
    if (nFstSites > 0) {
        if (values.fstClear[j] == 0 || !raisedIfClear(values.fst[j], values.fstBound[j], maxFst, newMaxFst))
            return false;
        fst = values.fstStored[j];
    }
    if (nSites > 0) {
        if (values.thetaClear[j] == 0 || !raisedIfClear(values.theta[j], values.thetaBound[j], maxTheta, newMaxTheta))
            return false;
        theta = values.thetaStored[j];
    }
    fstStored = fst;
    thetaStored = theta;
    maxFst = newMaxFst;
    maxTheta = newMaxTheta;
    return true;
}

} // namespace zelvora
