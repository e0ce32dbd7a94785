/*
 * Collects each window's theta-giving sites into its own blocks and turns these into a standard
 * error. A window with too few blocks, or whose theta is NaN, keeps the UNDEFINED written
 * beforehand.
 */
#include "windows/window_jackknife.hpp"

#include <cmath>

#include "numeric/undefined_value.hpp"

namespace zelvora {

void jackknifeWindows(const WindowLayout& layout, const SitesTableValues& sites, const JackknifeRule& rule,
                      WindowValues& values) {
    // Windows are numbered from 1, so slot 0 is spare; assigning afresh also drops values left by
    // an earlier layout.
    values.thetaSe.assign(static_cast<std::size_t>(layout.nWindows) + 1, UNDEFINED);
    for (int w = 1; w <= layout.nWindows; ++w) {
        const std::size_t at = static_cast<std::size_t>(w);
        RatioBlocks blocks;
        for (int s = layout.firstSite[at]; s <= layout.lastSite[at]; ++s) {
            if ((values.siteGives[static_cast<std::size_t>(s)] & SITE_GIVES_THETA) == 0) continue;
            // One window lies on one contig: the blocks of bp need its positions only.
            addSiteToBlocks(rule, blocks, 0, sites.sitePos[s], sites.thetaA[s],
                            sites.thetaA[s] + sites.thetaB[s] + sites.thetaC[s]);
        }
        if (blockCount(blocks) >= WINDOW_JACKKNIFE_MIN_BLOCKS && !std::isnan(values.theta[w]))
            values.thetaSe[at] = blockJackknifeSe(blocks);
    }
}

} // namespace zelvora
