/*
 * Decides a window's shuffle values from fast sums where their bounds allow it, and otherwise
 * gives the means to add up the exact site values and store the results from them.
 */
#include "windows/detail/window_guard.hpp"

#include "permutation/result_format.hpp"
#include "windows/detail/window_lanes.hpp"

namespace zelvora {

bool keepWindowIfClear(const WindowSums& sums, int nSites, int nFstSites, float& fstStored, float& thetaStored,
                       float& maxFst, float& maxTheta) {
    WindowLaneSums lanes;
    // The same window fills all lanes and lane 0 is read back, so a single window follows the very
    // rule used for eight. The inverse 0 marks a window without Fst sites and avoids a division by
    // zero.
    for (int j = 0; j < WINDOW_LANES; ++j) lanes.set(j, sums, nFstSites > 0 ? 1.0 / nFstSites : 0.0);
    WindowLaneValues values;
    windowLanes(lanes, values);
    return keepWindowLane(values, 0, nSites, nFstSites, fstStored, thetaStored, maxFst, maxTheta);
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
    // Compared in double precision, and rounded to float only when it is taken as the new maximum.
    if (maxTheta < theta) maxTheta = static_cast<float>(theta);
    fstStored = resultValueAsStored(fst);
    thetaStored = resultValueAsStored(theta);
}

} // namespace zelvora
