#include "pairs/pair_values.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>

#include "numeric/undefined_value.hpp"
#include "pairs/pair_threads.hpp"

namespace zelvora {

int pairIndex(int nPop, int p1, int p2) {
    // The pairs of the populations before p1 come first: (p1 - 1) rows of nPop - 1, nPop - 2, ...
    return (p1 - 1) * nPop - (p1 - 1) * p1 / 2 + (p2 - p1);
}

PairSite pairSiteValues(const AlleleTable& alleles, int p1, int p2, int s, SiteScratch& scratch) {
    // The site as a data set of two populations: slots 1 and 2.
    double freq[N_ALLELES + 1][3] = {};
    int het[N_ALLELES + 1][3] = {};
    const int nScored[3] = {0, alleles.nScored[p1][s], alleles.nScored[p2][s]};
    SiteView view{};
    view.nPop = 2;
    view.nScored = nScored;
    for (int k = 1; k <= N_ALLELES; ++k) {
        freq[k][1] = alleles.freq[k][p1][s];
        freq[k][2] = alleles.freq[k][p2][s];
        het[k][1] = alleles.het[k][p1][s];
        het[k][2] = alleles.het[k][p2][s];
        view.freq[k] = freq[k];
        view.het[k] = het[k];
    }
    const SiteSizes sizes = siteSizesOf(nScored, 2);
    SiteAlleleValues values{};
    PairSite site;
    const int m = differentiateAt(view, sizes, ALL_ALLELES, false, scratch, values, site.fstW);
    site.varies = m > 0;
    double theta = 0.0;
    site.finite = thetaAt(view, sizes, ALL_ALLELES, values, site.sumA, site.sumB, site.sumC, theta);
    return site;
}

namespace {

// The theta of the summed components (thetaOfSums: UNDEFINED for a zero denominator) and the
// mean Fst(w); the test's values undefined until it runs.
void finishPairValues(PairValues& pair, double fstSum) {
    pair.theta = thetaOfSums(pair.sumA, pair.sumB, pair.sumC);
    if (pair.nSites == 0) pair.theta = UNDEFINED;
    pair.fstW = ratioOrUndefined(fstSum, static_cast<double>(pair.nFstSites));
    pair.theta95 = pair.theta99 = pair.thetaP = UNDEFINED;
}

} // namespace

void observePairs(const RunTables& run, int threads, PairsResults& results, int firstPair, int lastPair) {
    const int nPop = run.populations.nPop;
    const int nSites = run.sites.nSites;
    results = PairsResults{};
    results.nPop = nPop;
    // Counted in 64 bits: past 46,341 populations the pairs pass the int range, and no memory
    // holds a table of that many rows.
    const std::int64_t nPairs = static_cast<std::int64_t>(nPop) * (nPop - 1) / 2;
    if (nPairs > INT_MAX) throw std::bad_alloc();
    results.nPairs = static_cast<int>(nPairs);
    results.pair.assign(static_cast<std::size_t>(results.nPairs) + 1, PairValues{});
    for (int p1 = 1; p1 < nPop; ++p1)
        for (int p2 = p1 + 1; p2 <= nPop; ++p2) {
            PairValues& pair = results.pair[static_cast<std::size_t>(pairIndex(nPop, p1, p2))];
            pair.p1 = p1;
            pair.p2 = p2;
            pair.n1 = run.populations.sampleSize[p1];
            pair.n2 = run.populations.sampleSize[p2];
        }
    std::vector<SiteScratch> scratch(static_cast<std::size_t>(std::max(1, threads)));
    for (SiteScratch& room : scratch) sizeSiteScratch(room, 2);
    // Each pair on one thread, its sites in site order: the same sums on any number of threads.
    shareAmongThreads(threads, std::max(1, firstPair), std::min(results.nPairs, lastPair), [&](int t, int y) {
        PairValues& pair = results.pair[static_cast<std::size_t>(y)];
        double fstSum = 0.0;
        for (int s = 1; s <= nSites; ++s) {
            const PairSite site = pairSiteValues(run.alleles, pair.p1, pair.p2, s, scratch[static_cast<std::size_t>(t)]);
            if (site.varies) {
                fstSum += site.fstW;
                ++pair.nFstSites;
            }
            if (!site.varies || !site.finite) continue;
            pair.sumA += site.sumA;
            pair.sumB += site.sumB;
            pair.sumC += site.sumC;
            ++pair.nSites;
        }
        finishPairValues(pair, fstSum);
    });
}

} // namespace zelvora
