/*
 * Averages Hudson's numerator and denominator over the population pairs scored at a site, with
 * blocks of sites shared among threads. A thread refills its own SiteData and writes only the
 * slots of its own sites, so no lock is taken. The two ratio functions read the filled vectors
 * afterwards.
 */
#include "fstats/hudson_sites.hpp"

#include <algorithm>

#include "fstats/hudson.hpp"
#include "base/site_blocks.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

void hudsonOverSites(const RunData& tables, const SiteSource& source, int threads, HudsonSites& hudson) {
    const int nSites = tables.sites.nSites;
    const int nPop = tables.populations.nPop;
    hudson.num.assign(static_cast<std::size_t>(nSites) + 1, UNDEFINED);
    hudson.den.assign(static_cast<std::size_t>(nSites) + 1, UNDEFINED);
    // The block count is rounded up: SITE_BLOCK + 1 sites make two blocks, so eight threads become
    // two. The outer max keeps one thread when there are no sites.
    threads = std::max(1, std::min(threads, (nSites + SITE_BLOCK - 1) / SITE_BLOCK));
    std::vector<SiteData> room(static_cast<std::size_t>(threads));
    for (SiteData& data : room) sizeSiteData(data, nPop);
    forEachSiteBlock(threads, nSites, [&](int t, int first, int last) {
        SiteData& data = room[static_cast<std::size_t>(t)];
        for (int s = first; s <= last; ++s) {
            source(t, s, data);
            double num = 0.0, den = 0.0;
            int pairs = 0;
            for (int p1 = 1; p1 < nPop; ++p1)
                for (int p2 = p1 + 1; p2 <= nPop; ++p2) {
                    if (data.nScored[static_cast<std::size_t>(p1)] == 0 || data.nScored[static_cast<std::size_t>(p2)] == 0)
                        continue;
                    // A pair fixed for one allele adds N = D = 0: it counts among the pairs.
                    const HudsonSite pair = hudsonAt(data.view, p1, p2);
                    num += pair.num;
                    den += pair.den;
                    ++pairs;
                }
            // Both slots keep UNDEFINED, which the later tests for den > 0 turn away.
            if (pairs == 0) continue;
            // With populations 1 and 3 scored and 2 not, one pair remains and the divisor is 1,
            // not 3.
            hudson.num[static_cast<std::size_t>(s)] = num / pairs;
            hudson.den[static_cast<std::size_t>(s)] = den / pairs;
        }
    });
}

double hudsonFstAt(const HudsonSites& hudson, int s) {
    const double den = hudson.den[static_cast<std::size_t>(s)];
    return den > 0 ? hudson.num[static_cast<std::size_t>(s)] / den : UNDEFINED;
}

double hudsonOverall(const HudsonSites& hudson) {
    double num = 0.0, den = 0.0;
    for (std::size_t s = 1; s < hudson.num.size(); ++s)
        if (hudson.den[s] > 0) {
            num += hudson.num[s];
            den += hudson.den[s];
        }
    return ratioOrUndefined(num, den);
}

} // namespace zelvora
