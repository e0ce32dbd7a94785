#include "windows/detail/window_prefix.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvora {

namespace {

constexpr double EPSILON = std::numeric_limits<double>::epsilon();

} // namespace

void prefixOfBlock(const HookedSites& sites, const std::uint8_t* gives, int firstSite, int lastSite,
                   std::vector<WindowPrefix>& prefix) {
    const std::size_t count = static_cast<std::size_t>(lastSite - firstSite + 1);
    if (prefix.size() < count + 1) prefix.resize(count + 1);
    WindowPrefix running;
    prefix[0] = running;
    for (std::size_t k = 0; k < count; ++k) {
        const int s = firstSite + static_cast<int>(k);
        const ShuffleSiteValues& site = sites.values[k];
        const ShuffleSiteBounds& bound = sites.bounds[k];
        const bool theta = (gives[s] & SITE_GIVES_THETA) != 0;
        const bool fst = (gives[s] & SITE_GIVES_FST) != 0;
        const double size = std::max({std::fabs(site.sumA), std::fabs(site.sumB), std::fabs(site.sumC)});
        running.sumA += theta ? site.sumA : 0.0;
        running.sumB += theta ? site.sumB : 0.0;
        running.sumC += theta ? site.sumC : 0.0;
        running.componentsBound += theta ? bound.components : 0.0;
        running.componentsSize += theta ? size : 0.0;
        running.sumFst += fst ? site.fst : 0.0;
        running.fstBound += fst ? bound.fst : 0.0;
        running.fstSize += fst ? std::fabs(site.fst) : 0.0;
        prefix[k + 1] = running;
    }
}

void addBlockPart(const std::vector<WindowPrefix>& prefix, int firstSite, int from, int to, WindowSums& sums) {
    const WindowPrefix& high = prefix[static_cast<std::size_t>(to - firstSite + 1)];
    const WindowPrefix& low = prefix[static_cast<std::size_t>(from - firstSite)];
    // Each running sum of k terms lies within (k - 1) u of the terms' sizes from its exact sum (u
    // half the epsilon), both look-ups together within k epsilon of the larger one's sizes; the
    // subtraction and the addition to the carried sums round once more each, by at most their
    // result's size. The bounds' own running sums are rounded alike.
    const double slack = (static_cast<double>(to - firstSite) + 2) * EPSILON;
    sums.sumA += high.sumA - low.sumA;
    sums.sumB += high.sumB - low.sumB;
    sums.sumC += high.sumC - low.sumC;
    sums.sumFst += high.sumFst - low.sumFst;
    const double size = std::max({std::fabs(sums.sumA), std::fabs(sums.sumB), std::fabs(sums.sumC)});
    sums.componentsBound += (high.componentsBound - low.componentsBound) +
                            slack * (high.componentsSize + high.componentsBound) + 2 * EPSILON * size;
    sums.fstBound +=
        (high.fstBound - low.fstBound) + slack * (high.fstSize + high.fstBound) + 2 * EPSILON * std::fabs(sums.sumFst);
}

} // namespace zelvora
