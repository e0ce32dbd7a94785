#include "pairs/detail/pair_guard.hpp"

#include <algorithm>
#include <cmath>

#include "pairs/pair_shuffles.hpp"

namespace zelvora {

bool pairCountIsClear(double theta, double bound, double observed) {
    if (std::isnan(observed)) return true;
    // A value counts when it is at least observed - PAIR_TIE_TOLERANCE (tied or above); the
    // subtraction that ties it is rounded, so the line is known to a few units of its last place.
    const double line = observed - PAIR_TIE_TOLERANCE;
    const double margin = 0x1p-48 * (std::fabs(observed) + PAIR_TIE_TOLERANCE) + 0x1p-1000;
    return theta - bound > line + margin || theta + bound < line - margin;
}

int settleRank(std::vector<double>& theta, std::vector<double>& bound, int nShuffles, int rank,
               const std::function<double(int)>& exactTheta) {
    std::vector<double> low, high;
    low.reserve(static_cast<std::size_t>(nShuffles));
    high.reserve(static_cast<std::size_t>(nShuffles));
    for (int n = 1; n <= nShuffles; ++n) {
        const double value = theta[static_cast<std::size_t>(n)], within = bound[static_cast<std::size_t>(n)];
        if (std::isnan(value)) continue; // undefined values sort last
        low.push_back(value - within);
        high.push_back(value + within);
    }
    if (rank < 1 || rank > static_cast<int>(low.size())) return 0;
    // The exact value at the rank lies between the rank's lowest and highest ends: every value
    // whose range meets that stretch may be it, every other one lies on its own side of it.
    const auto at = static_cast<std::ptrdiff_t>(rank - 1);
    std::nth_element(low.begin(), low.begin() + at, low.end());
    std::nth_element(high.begin(), high.begin() + at, high.end());
    const double from = low[static_cast<std::size_t>(at)], to = high[static_cast<std::size_t>(at)];
    int settled = 0;
    for (int n = 1; n <= nShuffles; ++n) {
        double& value = theta[static_cast<std::size_t>(n)];
        double& within = bound[static_cast<std::size_t>(n)];
        if (within == 0 || std::isnan(value) || value + within < from || value - within > to) continue;
        value = exactTheta(n);
        within = 0;
        ++settled;
    }
    return settled;
}

} // namespace zelvora
