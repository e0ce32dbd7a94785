#include "pairs/pair_values.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>

#include "fstats/hudson.hpp"
#include "numeric/undefined_value.hpp"
#include "base/site_blocks.hpp"
#include "pairs/detail/worker_pool.hpp"

namespace zelvora {

int pairIndex(int nPop, int p1, int p2) {
    // The pairs of the populations before p1 come first: (p1 - 1) rows of nPop - 1, nPop - 2, ...
    return (p1 - 1) * nPop - (p1 - 1) * p1 / 2 + (p2 - p1);
}

PairSite pairSiteValues(const SiteData& data, int p1, int p2, SiteScratch& scratch) {
    // The site as a data set of two populations: slots 1 and 2.
    const std::size_t q1 = static_cast<std::size_t>(p1);
    const std::size_t q2 = static_cast<std::size_t>(p2);
    double freq[N_ALLELES + 1][3] = {};
    int het[N_ALLELES + 1][3] = {};
    const int nScored[3] = {0, data.nScored[q1], data.nScored[q2]};
    SiteView view{};
    view.nPop = 2;
    view.nScored = nScored;
    for (int k = 1; k <= N_ALLELES; ++k) {
        freq[k][1] = data.freq[k][q1];
        freq[k][2] = data.freq[k][q2];
        het[k][1] = data.het[k][q1];
        het[k][2] = data.het[k][q2];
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
    const HudsonSite hudson = hudsonAt(view, 1, 2);
    site.hudsonDefined = site.varies && hudson.defined;
    site.hudsonNum = hudson.num;
    site.hudsonDen = hudson.den;
    return site;
}

namespace {

// A pair's blocks of informative sites for its standard errors, when asked for.
struct PairBlocks {
    RatioBlocks theta;
    RatioBlocks hudson;
};

// Where site s lies, for blocks of bp: its contig (0 for a text input) and position.
struct SitePlace {
    int contig;
    std::int64_t position;
};

SitePlace placeOf(const SiteList& sites, int s) {
    const int contig = sites.contigs.ofSite.empty() ? 0 : sites.contigs.ofSite[static_cast<std::size_t>(s)];
    return {contig, sites.sitePos[s]};
}

// The theta of the summed components (thetaOfSums: UNDEFINED for a zero denominator) and the
// mean Fst(w); the test's values undefined until it runs; the standard errors from the blocks.
void finishPairValues(PairValues& pair, double fstSum, const PairBlocks* blocks) {
    pair.theta = thetaOfSums(pair.sumA, pair.sumB, pair.sumC);
    if (pair.nSites == 0) pair.theta = UNDEFINED;
    pair.fstW = ratioOrUndefined(fstSum, static_cast<double>(pair.nFstSites));
    pair.theta95 = pair.theta99 = pair.thetaP = pair.hudsonP = UNDEFINED;
    pair.hudsonFst = ratioOrUndefined(pair.hudsonNum, pair.hudsonDen);
    pair.thetaSe = blocks != nullptr && !std::isnan(pair.theta) ? blockJackknifeSe(blocks->theta) : UNDEFINED;
    pair.hudsonSe = blocks != nullptr && !std::isnan(pair.hudsonFst) ? blockJackknifeSe(blocks->hudson) : UNDEFINED;
}

// A pair's Hudson sums, and its blocks when asked for, of one site.
void addPairHudsonAndBlocks(PairValues& pair, const PairSite& site, const JackknifeRule& rule, PairBlocks* blocks,
                            SitePlace place) {
    if (site.hudsonDefined) {
        pair.hudsonNum += site.hudsonNum;
        pair.hudsonDen += site.hudsonDen;
        ++pair.nHudsonSites;
        if (blocks != nullptr)
            addSiteToBlocks(rule, blocks->hudson, place.contig, place.position, site.hudsonNum, site.hudsonDen);
    }
    if (blocks != nullptr && site.varies && site.finite)
        addSiteToBlocks(rule, blocks->theta, place.contig, place.position, site.sumA,
                        site.sumA + site.sumB + site.sumC);
}

// A pair's share of one site: into its sums when an allele varies in the pair.
void addPairSite(PairValues& pair, const PairSite& site, double& fstSum) {
    if (site.varies) {
        fstSum += site.fstW;
        ++pair.nFstSites;
    }
    if (!site.varies || !site.finite) return;
    pair.sumA += site.sumA;
    pair.sumB += site.sumB;
    pair.sumC += site.sumC;
    ++pair.nSites;
}

} // namespace

void observePairs(const RunData& run, const SiteSource& source, int threads, PairsResults& results, int firstPair,
                  int lastPair, const JackknifeRule& jackknife) {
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
    // A part of a split run computes pairs firstPair..lastPair only.
    const int yFirst = std::max(1, firstPair);
    const int yLast = std::min(results.nPairs, lastPair);
    if (yFirst > yLast) return;
    // Each site's data is made once for all pairs: the threads take blocks of sites a round at a
    // time, each site's values of every pair kept (about a megabyte a block), then each pair adds
    // the round's sites in site order.
    const std::size_t pairCount = static_cast<std::size_t>(yLast - yFirst + 1);
    const std::size_t perSite = pairCount * sizeof(PairSite);
    const int blockSites = static_cast<int>(std::clamp<std::size_t>((std::size_t{1} << 20) / perSite, 1, SITE_BLOCK));
    const int nBlocks = (nSites + blockSites - 1) / blockSites;
    threads = std::max(1, std::min(threads, nBlocks));
    std::vector<SiteData> room(static_cast<std::size_t>(threads));
    std::vector<SiteScratch> scratch(static_cast<std::size_t>(threads));
    std::vector<std::vector<PairSite>> found(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        sizeSiteData(room[static_cast<std::size_t>(t)], nPop);
        sizeSiteScratch(scratch[static_cast<std::size_t>(t)], 2);
        found[static_cast<std::size_t>(t)].resize(static_cast<std::size_t>(blockSites) * pairCount);
    }
    std::vector<double> fstSum(pairCount, 0.0);
    results.jackknife = jackknifeAsked(jackknife);
    std::vector<PairBlocks> blocks(results.jackknife ? pairCount : 0);
    auto sitesOf = [&](int b) { return std::min(nSites, (b + 1) * blockSites) - b * blockSites; };
    // The threads are started once for every round (a round per site where the pairs are many).
    WorkerPool pool;
    startWorkers(pool, threads);
    for (int round = 0; round < nBlocks; round += threads) {
        // Item t is the round's block t, kept in slot t, whichever thread takes it.
        shareAmongWorkers(pool, 0, threads - 1, [&](int, int t) {
            const int b = round + t;
            if (b >= nBlocks) return;
            const std::size_t slot = static_cast<std::size_t>(t);
            const int first = b * blockSites + 1;
            for (int i = 0; i < sitesOf(b); ++i) {
                source(t, first + i, room[slot]);
                PairSite* const row = found[slot].data() + static_cast<std::size_t>(i) * pairCount;
                for (std::size_t j = 0; j < pairCount; ++j) {
                    const PairValues& pair = results.pair[static_cast<std::size_t>(yFirst) + j];
                    row[j] = pairSiteValues(room[slot], pair.p1, pair.p2, scratch[slot]);
                }
            }
        });
        shareAmongWorkers(pool, yFirst, yLast, [&](int, int y) {
            PairValues& pair = results.pair[static_cast<std::size_t>(y)];
            const std::size_t j = static_cast<std::size_t>(y - yFirst);
            PairBlocks* const own = results.jackknife ? &blocks[j] : nullptr;
            for (int t = 0; t < threads && round + t < nBlocks; ++t)
                for (int i = 0; i < sitesOf(round + t); ++i) {
                    const PairSite& site = found[static_cast<std::size_t>(t)][static_cast<std::size_t>(i) * pairCount + j];
                    addPairSite(pair, site, fstSum[j]);
                    const int s = (round + t) * blockSites + 1 + i;
                    // Where the site lies matters to the blocks alone.
                    const SitePlace place = own != nullptr ? placeOf(run.sites, s) : SitePlace{0, 0};
                    addPairHudsonAndBlocks(pair, site, jackknife, own, place);
                }
        });
    }
    for (int y = yFirst; y <= yLast; ++y) {
        const std::size_t j = static_cast<std::size_t>(y - yFirst);
        finishPairValues(results.pair[static_cast<std::size_t>(y)], fstSum[j], results.jackknife ? &blocks[j] : nullptr);
    }
}

} // namespace zelvora
