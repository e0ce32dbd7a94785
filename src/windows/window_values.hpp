// The observed values of each window, from its sites' values as the sites table gives them:
// theta as a ratio of sums, the sum of the sites' theta_a over the sum of their theta_a +
// theta_b + theta_c, and Fst(w) as the mean of the sites' own.
#pragma once

#include <cstdint>
#include <vector>

#include "base/run_data.hpp"
#include "tables/sites_table.hpp"
#include "windows/window_layout.hpp"

namespace zelvora {

// What a site gives its windows: its theta components where its theta is defined, its Fst(w)
// where that is. Decided on the data as read, the same in every shuffle.
inline constexpr std::uint8_t SITE_GIVES_THETA = 1;
inline constexpr std::uint8_t SITE_GIVES_FST = 2;

// Per window, from 1; UNDEFINED where a window has no site for a statistic.
struct WindowValues {
    int nWindows = 0;
    std::vector<std::uint8_t> siteGives; // [s]: SITE_GIVES_THETA | SITE_GIVES_FST
    // [w]: sites with a defined theta, and with a defined Fst(w), that enter the window's values
    // and its test: none in a window of fewer than --min-sites sites.
    std::vector<int> nSites;
    std::vector<int> nFstSites;
    std::vector<int> nSitesHeld;         // [w]: sites with a defined theta, as the table counts them
    SiteValues theta;                    // [w]
    SiteValues fstW;                     // [w]
    // [w]: theta's numerator and denominator, the sums of its sites' a and a + b + c (UNDEFINED
    // without a site), so that windows add up into the theta of any set of them.
    SiteValues thetaNum;
    SiteValues thetaDen;
    std::vector<double> thetaSe;         // [w]: the block jackknife's, when asked for; empty otherwise
    std::vector<double> hudsonFst;       // [w]: Hudson's Fst, when asked for; empty otherwise
};

// The partial sums of one window, added in site order (the shuffles add theirs in the same
// order, so that a shuffle that deals every individual back gives the observed value's bits).
struct WindowSums {
    double sumA = 0.0;
    double sumB = 0.0;
    double sumC = 0.0;
    double sumFst = 0.0;
    // A shuffle's sums of fast site values: how far each sum of components, and the sum of Fst(w),
    // may lie from the sums of the formulas' values (ShuffleSiteBounds added up).
    double componentsBound = 0.0;
    double fstBound = 0.0;
};

// A window's theta and mean Fst(w) from its sums.
double windowTheta(const WindowSums& sums, int nSites);
double windowFst(const WindowSums& sums, int nFstSites);

// The observed values of the layout's windows from the sites table's values; a window with fewer
// than minSites sites of a defined theta gets none (its values and test NA, its row kept).
void observeWindows(const WindowLayout& layout, const SitesTableValues& sites, WindowValues& values, int minSites = 0);

} // namespace zelvora
