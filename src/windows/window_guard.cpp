#include "windows/window_guard.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/undefined_value.hpp"
#include "permutation/result_format.hpp"
#include "permutation/two_allele_sums.hpp"

namespace zelvora {

namespace {

constexpr double EPSILON = std::numeric_limits<double>::epsilon();
// The bounds' own sums and products are rounded too: a margin far above those few roundings.
constexpr double BOUND_MARGIN = 1 + 0x1p-20;

// The maximum as "if (maximum < exact) maximum = float(exact)" leaves it for every exact value
// within the bound, into `raised`: false where that is not one and the same.
bool raisedIfClear(double value, double bound, float maximum, float& raised) {
    raised = maximum;
    if (value + bound <= maximum) return true; // most values lie far below the maximum
    return raiseIfClear(value, bound, raised);
}

// The window's mean Fst(w): the formulas' sum lies within `bound` of sums.sumFst.
bool fstIfClear(const WindowSums& sums, int nFstSites, double& value, double& bound) {
    value = windowFst(sums, nFstSites);
    bound = (sums.fstBound / nFstSites + EPSILON * std::fabs(value)) * BOUND_MARGIN;
    return std::isfinite(value) && std::isfinite(bound);
}

// The window's theta, A / (A + B + C), where each formulas' sum lies within `componentsBound` of
// ours and the formulas' denominator is decided to lie clear of the line thetaOfSums calls zero.
bool thetaIfClear(const WindowSums& sums, double& value, double& bound) {
    const double A = sums.sumA, B = sums.sumB, C = sums.sumC, beta = sums.componentsBound * BOUND_MARGIN;
    if (!(std::isfinite(A) && std::isfinite(B) && std::isfinite(C) && std::isfinite(beta))) return false;
    const double denominator = A + B + C;
    const double size = std::max({std::fabs(A), std::fabs(B), std::fabs(C)});
    // Two roundings in each of the two denominators, of at most the three terms' sizes.
    const double boundDenominator = (3 * beta + 2 * EPSILON * (std::fabs(A) + std::fabs(B) + std::fabs(C) + 3 * beta)) *
                                    BOUND_MARGIN;
    // thetaOfSums calls a denominator within 16 epsilons of the largest term zero.
    if (!(std::fabs(denominator) > 2 * boundDenominator + 32 * EPSILON * (size + beta))) return false;
    value = A / denominator;
    // With the denominator's bound below half of it, 1 / (|den| - bound) is at most 2 / |den|.
    bound = ((beta + std::fabs(value) * boundDenominator) * 2 / std::fabs(denominator) + EPSILON * std::fabs(value)) *
            BOUND_MARGIN;
    return std::isfinite(value) && std::isfinite(bound);
}

} // namespace

bool keepWindowIfClear(const WindowSums& sums, int nSites, int nFstSites, float& fstStored, float& thetaStored,
                       float& maxFst, float& maxTheta) {
    // A window without a site for a statistic has the undefined value whatever its sums.
    float fst = static_cast<float>(UNDEFINED), theta = static_cast<float>(UNDEFINED);
    float newMaxFst = maxFst, newMaxTheta = maxTheta;
    if (nFstSites > 0) {
        double value = 0, bound = 0;
        if (!fstIfClear(sums, nFstSites, value, bound) || !storedIfClear(value, bound, fst) ||
            !raisedIfClear(value, bound, maxFst, newMaxFst))
            return false;
    } else {
        fst = resultValueAsStored(UNDEFINED);
    }
    if (nSites > 0) {
        double value = 0, bound = 0;
        if (!thetaIfClear(sums, value, bound) || !storedIfClear(value, bound, theta) ||
            !raisedIfClear(value, bound, maxTheta, newMaxTheta))
            return false;
    } else {
        theta = resultValueAsStored(UNDEFINED);
    }
    fstStored = fst;
    thetaStored = theta;
    maxFst = newMaxFst;
    maxTheta = newMaxTheta;
    return true;
}

WindowSums exactWindowSums(const HookedSites& sites, const std::uint8_t* gives, int first, int last) {
    WindowSums sums;
    const ShuffleSiteBounds none;
    for (int s = first; s <= last; ++s) {
        ShuffleSiteValues values;
        sites.exactValues(s, values);
        addSiteToWindow(values, none, gives[s], sums);
    }
    return sums;
}

void keepWindowExactly(const WindowSums& sums, int nSites, int nFstSites, float& fstStored, float& thetaStored,
                       float& maxFst, float& maxTheta) {
    const double fst = windowFst(sums, nFstSites);
    const double theta = windowTheta(sums, nSites);
    // A NaN never compares greater, so it never takes the place of a maximum.
    if (maxFst < fst) maxFst = static_cast<float>(fst);
    if (maxTheta < theta) maxTheta = static_cast<float>(theta);
    fstStored = resultValueAsStored(fst);
    thetaStored = resultValueAsStored(theta);
}

} // namespace zelvora
