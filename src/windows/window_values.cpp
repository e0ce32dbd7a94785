/*
 * Turns the values of single sites into the values of windows. observeWindows first marks what a
 * site can give, then walks each window's sites in order, adding up the marked ones, and hands the
 * sums and counts to windowTheta and windowFst. A count of 0 is what makes a value undefined, so
 * holding a window back only means clearing its counts.
 */
#include "windows/window_values.hpp"

#include <cmath>

#include "fstats/fstats.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

double windowTheta(const WindowSums& sums, int nSites) {
    // Tests the count and not the sums: a window held back by minSites still has nonzero sums
    // here.
    return nSites > 0 ? thetaOfSums(sums.sumA, sums.sumB, sums.sumC) : UNDEFINED;
}

double windowFst(const WindowSums& sums, int nFstSites) {
    return nFstSites > 0 ? sums.sumFst / nFstSites : UNDEFINED;
}

void observeWindows(const WindowLayout& layout, const SitesTableValues& sites, WindowValues& values, int minSites) {
    const int nWindows = layout.nWindows;
    values.nWindows = nWindows;
    values.siteGives.assign(static_cast<std::size_t>(sites.nSites) + 1, 0);
    for (int s = 1; s <= sites.nSites; ++s) {
        std::uint8_t gives = 0;
        // A defined theta has finite components (the sites table's NA rule).
        if (!std::isnan(sites.theta[s])) gives |= SITE_GIVES_THETA;
        if (!std::isnan(sites.fstW[s])) gives |= SITE_GIVES_FST;
        values.siteGives[static_cast<std::size_t>(s)] = gives;
    }
    values.nSites.assign(static_cast<std::size_t>(nWindows) + 1, 0);
    values.nFstSites.assign(static_cast<std::size_t>(nWindows) + 1, 0);
    values.nSitesHeld.assign(static_cast<std::size_t>(nWindows) + 1, 0);
    // Slot 0 stands for an interval without a site: NA throughout.
    for (SiteValues* column : {&values.theta, &values.fstW, &values.thetaNum, &values.thetaDen}) {
        sizeSlots(*column, nWindows);
        (*column)[0] = UNDEFINED;
    }
    for (int w = 1; w <= nWindows; ++w) {
        WindowSums sums;
        int nTheta = 0, nFst = 0;
        for (int s = layout.firstSite[static_cast<std::size_t>(w)]; s <= layout.lastSite[static_cast<std::size_t>(w)]; ++s) {
            const std::uint8_t gives = values.siteGives[static_cast<std::size_t>(s)];
            if (gives & SITE_GIVES_THETA) {
                sums.sumA += sites.thetaA[s];
                sums.sumB += sites.thetaB[s];
                sums.sumC += sites.thetaC[s];
                ++nTheta;
            }
            if (gives & SITE_GIVES_FST) {
                sums.sumFst += sites.fstW[s];
                ++nFst;
            }
        }
        // Stored before the threshold applies. With minSites 3, a window of 2 theta sites still
        // shows 2 here and keeps its numerator and denominator, while its nSites becomes 0 and its
        // theta UNDEFINED.
        values.nSitesHeld[static_cast<std::size_t>(w)] = nTheta;
        values.thetaNum[w] = nTheta > 0 ? sums.sumA : UNDEFINED;
        values.thetaDen[w] = nTheta > 0 ? sums.sumA + sums.sumB + sums.sumC : UNDEFINED;
        // Too few sites: no values, so no p-value, no part in the maxima or the q-values.
        if (nTheta < minSites) nTheta = nFst = 0;
        values.nSites[static_cast<std::size_t>(w)] = nTheta;
        // The threshold looks at theta sites only: with minSites 3, a window with 2 of them and 5
        // Fst(w) sites gets 0 here as well.
        values.nFstSites[static_cast<std::size_t>(w)] = nFst;
        values.theta[w] = windowTheta(sums, nTheta);
        values.fstW[w] = windowFst(sums, nFst);
    }
}

} // namespace zelvora
