/*
 * Computes a ratio of sums, not a mean of ratios: numerators 1 and 3 over denominators 2 and 10
 * give 4/12, not the mean of 0.5 and 0.3.
 */
#include "windows/window_hudson.hpp"

#include "numeric/undefined_value.hpp"

namespace zelvora {

void hudsonWindows(const WindowLayout& layout, const std::vector<double>& num, const std::vector<double>& den,
                   WindowValues& values) {
    values.hudsonFst.assign(static_cast<std::size_t>(layout.nWindows) + 1, UNDEFINED);
    for (int w = 1; w <= layout.nWindows; ++w) {
        const std::size_t at = static_cast<std::size_t>(w);
        double sumNum = 0.0, sumDen = 0.0;
        for (int s = layout.firstSite[at]; s <= layout.lastSite[at]; ++s) {
            const std::size_t site = static_cast<std::size_t>(s);
            // Written as a negation so that a NaN denominator is skipped along with zero and
            // negative ones.
            if (!(den[site] > 0)) continue;
            sumNum += num[site];
            sumDen += den[site];
        }
        // A window whose sites do not enter its values (fewer than --min-sites) has none.
        values.hudsonFst[at] = values.nSites[at] > 0 ? ratioOrUndefined(sumNum, sumDen) : UNDEFINED;
    }
}

} // namespace zelvora
