// A window's shuffle values from sums of fast site values (HookedSites), kept only where they
// give the formulas' own stored values and maxima: the same guard as a site's, on the window's
// ratio and mean, with the way back to the formulas' sums where it does not decide.
#pragma once

#include "permutation/permutation_engine.hpp"
#include "permutation/two_allele_sums.hpp"
#include "windows/window_values.hpp"

namespace zelvora {

// The stored forms of the window's Fst(w) and theta and the shuffle's maxima raised by them, as
// the formulas' sums would give them, where every sum within the bounds gives the same: false,
// with nothing written, otherwise. One window through the lanes of window_lanes.hpp.
bool keepWindowIfClear(const WindowSums& sums, int nSites, int nFstSites, float& fstStored, float& thetaStored,
                       float& maxFst, float& maxTheta);

// The window's sums of sites first..last in site order from the formulas' own values of this
// shuffle, as a pass over them all adds them; `gives` is WindowValues::siteGives.
WindowSums exactWindowSums(const HookedSites& sites, const std::uint8_t* gives, int first, int last);

// A window's values from sums of the formulas' own values, kept as the formulas keep them.
void keepWindowExactly(const WindowSums& sums, int nSites, int nFstSites, float& fstStored, float& thetaStored,
                       float& maxFst, float& maxTheta);

// The maximum as "if (maximum < exact) maximum = float(exact)" leaves it for every exact value
// within the bound, into `raised`: false where that is not one and the same.
inline bool raisedIfClear(double value, double bound, float maximum, float& raised) {
    raised = maximum;
    if (value + bound <= maximum) return true; // most values lie far below the maximum
    return raiseIfClear(value, bound, raised);
}

// Adds site s's values to the sums, as far as the site gives them.
inline void addSiteToWindow(const ShuffleSiteValues& site, const ShuffleSiteBounds& bound, std::uint8_t gives,
                            WindowSums& sums) {
    const bool theta = (gives & SITE_GIVES_THETA) != 0;
    const bool fst = (gives & SITE_GIVES_FST) != 0;
    // A site that gives no value adds +0, which leaves a sum as it is (a sum is never -0).
    sums.sumA += theta ? site.sumA : 0.0;
    sums.sumB += theta ? site.sumB : 0.0;
    sums.sumC += theta ? site.sumC : 0.0;
    sums.sumFst += fst ? site.fst : 0.0;
    sums.componentsBound += theta ? bound.components : 0.0;
    sums.fstBound += fst ? bound.fst : 0.0;
}

} // namespace zelvora
