#include "permutation/permutation_engine.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/genotype_codes.hpp"
#include "base/parallel_for.hpp"
#include "permutation/detail/shuffle_frequencies.hpp"
#include "permutation/detail/site_lanes.hpp"
#include "permutation/detail/hooked_sites.hpp"
#include "permutation/p_values.hpp"
#include "permutation/result_format.hpp"
#include "permutation/shuffle_statistics.hpp"

namespace zelvora {

void sizeWorker(ShuffleWorker& worker, int nPop, int nWords) {
    const std::size_t slots = static_cast<std::size_t>(nPop) + 1;
    worker.mask.assign(slots * static_cast<std::size_t>(nWords), 0);
    worker.counts.assign(slots * N_CODES, 0);
    worker.nextCounts.assign(slots * N_CODES, 0);
    worker.laneCounts.assign(SITE_LANES * slots * N_CODES, 0);
    worker.codeCounts.assign(slots * CODE_SLOTS, 0);
    for (int k = 0; k <= N_ALLELES; ++k) {
        worker.freq[k].assign(slots, 0.0);
        worker.het[k].assign(slots, 0);
    }
    worker.nScored.assign(slots, 0);
    sizeSiteScratch(worker.site, nPop);
}

std::uint64_t maskCacheBytes(int nIndividuals, const PermutationOptions& options) {
    const std::uint64_t deck = static_cast<std::uint64_t>(options.nShuffles) * static_cast<std::uint64_t>(nIndividuals) * 2;
    return MASK_CACHE_DECK_SHARE * deck;
}

std::uint64_t permutationTestBytes(int nIndividuals, int nSites, const PermutationOptions& options) {
    const std::uint64_t deck = static_cast<std::uint64_t>(options.nShuffles) * static_cast<std::uint64_t>(nIndividuals) * 2;
    const std::uint64_t transposed = static_cast<std::uint64_t>(nIndividuals) * static_cast<std::uint64_t>(nSites);
    const std::uint64_t planes = planesBytes(nIndividuals, nSites, 4);
    return deck + maskCacheBytes(nIndividuals, options) + transposed + planes +
           static_cast<std::uint64_t>(options.columnBytes) + static_cast<std::uint64_t>(nSites) * 64;
}

namespace {

// The most sites of a block whose values go to a hook.
constexpr std::int64_t HOOKED_BLOCK_SITES_MAX = 4096;

// The floats of a cache line.
constexpr int COLUMN_LINE = 16;
constexpr std::uintptr_t LINE_BYTES = COLUMN_LINE * sizeof(float);

// Where in `store` (COLUMN_LINE floats longer than the columns) the columns begin: slot 1 of the
// first column at the start of a cache line.
float* lineAlignedColumns(std::vector<float>& store) {
    float* columns = store.data();
    while ((reinterpret_cast<std::uintptr_t>(columns + 1) % LINE_BYTES) != 0) ++columns;
    return columns;
}

void sizeSummary(PermutationSummary& summary, int nSites) {
    sizeSlots(summary.fst95, nSites);
    sizeSlots(summary.fst99, nSites);
    sizeSlots(summary.theta95, nSites);
    sizeSlots(summary.theta99, nSites);
    sizeSlots(summary.fstP, nSites);
    sizeSlots(summary.thetaP, nSites);
    sizeSlots(summary.fstPExperimentwise, nSites);
    sizeSlots(summary.thetaPExperimentwise, nSites);
}

} // namespace

void shuffleSiteValues(const PermutationTest& test, int s, const int* counts, ShuffleWorker& worker,
                       ShuffleSiteValues& out) {
    const SiteCarriers& site = test.carriers[static_cast<std::size_t>(s)];
    if (site.alleles.count == 0) {
        out = {}; // no allele varies: no statistic, the value every shuffle stores
        return;
    }
    frequenciesFromPlanes(test, planesAt(test.input.planes, s), site, counts, worker);
    bool anyVaries = false;
    valuesFromFrequencies(test.input.nPop, site.alleles, worker, worker.values, anyVaries, out);
    // Back to zero for the next site, whose alleles may be others.
    clearAlleles(worker.values, site.alleles);
}

namespace {

// The permutation test's pass over its sites, laid out once: the blocks of sites whose columns of
// shuffle values fit the room allowed, the columns, each thread's working room, and each
// shuffle's population masks where they are built once for every block.
struct ShufflePass {
    int nShuffles = 0;
    int nPop = 0;
    int threads = 1;
    ShuffleRanks ranks;
    bool reference = false; // each shuffle through the site formulas themselves
    bool hooked = false;    // the sites hook (windows) takes every shuffle's values
    // A block's columns: site b of the block, shuffle n at [b * columnStride + n], the stride
    // whole cache lines and shuffle 1 at the start of one, so that the shuffles of one chunk of
    // the job (COLUMN_LINE of them, on one thread) share a site's line with no other thread's.
    std::int64_t columnStride = 0;
    int rangeFirst = 1;
    int rangeLast = 0;
    std::int64_t blockSites = 1;
    int nBlocks = 0;
    std::int64_t totalWork = 0;
    std::vector<float> fstStore, thetaStore;
    float* fstColumns = nullptr;
    float* thetaColumns = nullptr;
    std::vector<ShuffleWorker> workers;
    // Each thread's values of the block's sites for the hook, one shuffle at a time, with their
    // bounds (the slack of the hook's sums added).
    std::vector<std::vector<ShuffleSiteValues>> hookValues;
    std::vector<std::vector<ShuffleSiteBounds>> hookBounds;
    double hookSlack = 0.0;
    std::vector<std::uint64_t> maskCache; // shuffle n's masks at (n - 1) * maskWords; empty: built per block
    std::size_t maskWords = 0;
};

// One block of the pass: its sites, their lanes, and in the last block the shuffles complete.
struct PassBlock {
    int index = 0;
    int firstSite = 1;
    int lastSite = 0;
    SiteLanePlanes laneBlock;
    mutable std::vector<std::atomic<bool>> finished; // the last block's, set as each shuffle completes: told in order
    int told = 0;
};

// The test's shuffles drawn and its tables made, with the maxima and the summary sized.
void prepareShuffles(PermutationTest& test, int threads) {
    const int nShuffles = test.options.nShuffles;
    drawShuffles(test.input.labelOf, nShuffles, test.options.seed, test.deck, threads);
    findCarriers(test);
    tabulateFrequencies(test);
    tabulateShares(test, FREQUENCY_TABLE_SCORED_MAX);
    planTwoAlleleSites(test, test.twoAllele);
    test.maxFst.assign(static_cast<std::size_t>(nShuffles) + 1, -1.0f);
    test.maxTheta.assign(static_cast<std::size_t>(nShuffles) + 1, -1.0f);
    sizeSummary(test.summary, test.input.planes.nSites);
}

// Over several blocks, each shuffle's masks built once for all of them (else again per block,
// which grows as shuffles^2 x sites once the blocks shrink), where they fit the room allowed.
void cacheMasks(const PermutationTest& test, ShufflePass& pass) {
    pass.maskWords = populationMaskWords(test.input.planes, pass.nPop);
    const std::uint64_t maskBytes = pass.maskWords * 8 * static_cast<std::uint64_t>(pass.nShuffles);
    if (pass.nBlocks <= 1 || maskBytes > maskCacheBytes(test.input.planes.nIndividuals, test.options)) return;
    pass.maskCache.resize(pass.maskWords * static_cast<std::size_t>(pass.nShuffles));
    parallelFor(pass.threads, 1, pass.nShuffles, ITEM_CHUNK, [&](int t, int n) {
        std::vector<std::uint64_t>& own = pass.workers[static_cast<std::size_t>(t)].mask;
        buildPopulationMasks(test.input.planes, test.deck.shuffle(n), pass.nPop, own);
        const std::size_t at = static_cast<std::size_t>(n - 1) * pass.maskWords;
        std::copy(own.begin(), own.end(), pass.maskCache.begin() + static_cast<std::ptrdiff_t>(at));
    });
}

void layOutPass(const PermutationTest& test, ShufflePass& pass) {
    pass.nShuffles = test.options.nShuffles;
    pass.nPop = test.input.nPop;
    pass.threads = std::max(1, test.options.threads);
    pass.ranks = ranksOf(pass.nShuffles);
    pass.reference = test.options.referenceKernel;
    const ShuffleSitesHook& hook = test.options.sitesHook;
    pass.hooked = hook.addShuffle != nullptr;
    pass.workers.resize(static_cast<std::size_t>(pass.threads));
    for (ShuffleWorker& worker : pass.workers) sizeWorker(worker, pass.nPop, test.input.planes.nWords);
    pass.columnStride = (static_cast<std::int64_t>(pass.nShuffles) + COLUMN_LINE) / COLUMN_LINE * COLUMN_LINE;
    pass.rangeFirst = std::max(1, test.options.firstSite);
    pass.rangeLast = std::min(test.input.planes.nSites, test.options.lastSite);
    const int nRange = std::max(0, pass.rangeLast - pass.rangeFirst + 1);
    pass.blockSites =
        std::max<std::int64_t>(1, std::min<std::int64_t>(nRange, test.options.columnBytes / (pass.columnStride * 8)));
    if (hook.blockSitesMax > 0) pass.blockSites = std::min(pass.blockSites, hook.blockSitesMax);
    // Each thread keeps a hooked block's values and bounds, and the hook its own per site: few
    // shuffles would make that block, and so that room, as large as the columns allow.
    if (pass.hooked) pass.blockSites = std::min<std::int64_t>(pass.blockSites, HOOKED_BLOCK_SITES_MAX);
    const std::size_t hookThreads = pass.hooked ? static_cast<std::size_t>(pass.threads) : 0;
    pass.hookValues.assign(hookThreads, std::vector<ShuffleSiteValues>(static_cast<std::size_t>(pass.blockSites)));
    pass.hookBounds.assign(hookThreads, std::vector<ShuffleSiteBounds>(static_cast<std::size_t>(pass.blockSites)));
    pass.hookSlack = sumSlackOf(hook.sumSitesMax);
    pass.fstStore.assign(static_cast<std::size_t>(pass.blockSites * pass.columnStride + COLUMN_LINE), 0.0f);
    pass.thetaStore.assign(static_cast<std::size_t>(pass.blockSites * pass.columnStride + COLUMN_LINE), 0.0f);
    pass.fstColumns = lineAlignedColumns(pass.fstStore);
    pass.thetaColumns = lineAlignedColumns(pass.thetaStore);
    pass.nBlocks = nRange == 0 ? 0 : static_cast<int>((nRange + pass.blockSites - 1) / pass.blockSites);
    pass.totalWork = static_cast<std::int64_t>(std::max(pass.nBlocks, 1)) * pass.nShuffles;
    cacheMasks(test, pass);
}

// Where one shuffle's values of a block go: its columns, its maxima (carried from the block
// before, site by site in site order, so they are those of one pass over all sites) and, for the
// hook, its values.
struct ShuffleOut {
    int first = 0;
    std::int64_t stride = 0;
    float* fst = nullptr;
    float* theta = nullptr;
    ShuffleSiteValues* kept = nullptr;
    ShuffleSiteBounds* keptBounds = nullptr;
    double slack = 0.0;
    float maxFst = 0.0f;
    float maxTheta = 0.0f;
};

[[gnu::always_inline]] inline void keepValues(ShuffleOut& out, int s, const ShuffleSiteValues& values) {
    const double fst = values.fst, theta = values.theta;
    // A NaN never compares greater, so it never takes the place of a maximum.
    if (out.maxFst < fst) out.maxFst = static_cast<float>(fst);
    if (out.maxTheta < theta) out.maxTheta = static_cast<float>(theta);
    const std::size_t at = static_cast<std::size_t>((s - out.first) * out.stride);
    out.fst[at] = resultValueAsStored(fst);
    out.theta[at] = resultValueAsStored(theta);
    if (out.kept == nullptr) return;
    out.kept[s - out.first] = values;
    out.keptBounds[s - out.first] = exactSiteBounds(values, out.slack);
}

// Two-allele sites from two sums per shuffle, SITE_LANES sites side by side, under the guard (a
// hook gets their fast values with the bounds it needs); the others of each group of lanes
// through the fused kernel. Returns the first site left.
[[gnu::always_inline]] inline int laneSites(const PermutationTest& test, const SiteLanePlanes& laneBlock,
                                            const std::uint64_t* mask, int last, ShuffleWorker& w, ShuffleOut& out) {
    const int nPop = test.input.nPop;
    const int first = out.first;
    const std::size_t countsSize = (static_cast<std::size_t>(nPop) + 1) * N_CODES;
    int s = first;
    for (; s <= last; s += SITE_LANES) {
        const int lanes = std::min(SITE_LANES, last - s + 1);
        alignas(64) double squares[SITE_LANES] = {}, ratioSum[SITE_LANES] = {};
        siteLaneSums(laneBlock, (s - first) / SITE_LANES, mask, nPop, test.twoAllele.inverseOf.data(), squares, ratioSum);
        for (int j = 0; j < lanes; ++j)
            if (test.twoAllele.usable[static_cast<std::size_t>(s + j)] == 0)
                tallySite(test.input.planes, s + j, mask, nPop, w.laneCounts.data() + static_cast<std::size_t>(j) * countsSize);
        GuardedLanes guarded;
        twoAlleleLanes(test.twoAllele, s, squares, ratioSum, guarded);
        for (int j = 0; j < lanes; ++j) {
            const std::size_t at = static_cast<std::size_t>((s + j - first) * out.stride);
            int* const own = w.laneCounts.data() + static_cast<std::size_t>(j) * countsSize;
            if (test.twoAllele.usable[static_cast<std::size_t>(s + j)] != 0) {
                ++w.guardedValues;
                if (keepIfClear(guarded, j, out.fst[at], out.theta[at], out.maxFst, out.maxTheta)) {
                    if (out.kept != nullptr)
                        laneSiteValues(guarded, j, out.slack, out.kept[s + j - first], out.keptBounds[s + j - first]);
                    continue;
                }
                ++w.guardTaken;
                tallySite(test.input.planes, s + j, mask, nPop, own); // the sums skipped it
            }
            ShuffleSiteValues values;
            fusedSiteValues(test, s + j, own, w, values);
            keepValues(out, s + j, values);
        }
    }
    return s;
}

// The shuffle's values of the block's sites handed to the hook, with their bounds and the way
// back to the formulas' own values of any site.
void handToTheHook(const PermutationTest& test, const std::uint64_t* mask, ShuffleWorker& w, int t, int n,
                   const PassBlock& block, const ShuffleOut& out) {
    const ExactSiteJob exactJob{&test, mask, &w};
    HookedSites sites;
    sites.values = out.kept;
    sites.bounds = out.keptBounds;
    sites.exact = test.options.referenceKernel;
    sites.thread = t;
    sites.recompute = exactSiteValues;
    sites.context = &exactJob;
    const ShuffleSitesHook& hook = test.options.sitesHook;
    hook.addShuffle(hook.context, n, block.firstSite, block.lastSite, sites);
}

// Shuffle n's values of the block's sites, on thread t.
void shuffleBlock(PermutationTest& test, ShufflePass& pass, const PassBlock& block, int t, int n) {
    ShuffleWorker& w = pass.workers[static_cast<std::size_t>(t)];
    const int nPop = pass.nPop;
    if (pass.maskCache.empty()) buildPopulationMasks(test.input.planes, test.deck.shuffle(n), nPop, w.mask);
    // Read once into this thread's registers, not per site through the shared pass.
    ShuffleOut out;
    out.first = block.firstSite;
    out.stride = pass.columnStride;
    out.fst = pass.fstColumns + n;
    out.theta = pass.thetaColumns + n;
    out.kept = pass.hooked ? pass.hookValues[static_cast<std::size_t>(t)].data() : nullptr;
    out.keptBounds = pass.hooked ? pass.hookBounds[static_cast<std::size_t>(t)].data() : nullptr;
    out.slack = pass.hookSlack;
    out.maxFst = test.maxFst[static_cast<std::size_t>(n)];
    out.maxTheta = test.maxTheta[static_cast<std::size_t>(n)];
    const int last = block.lastSite;
    const bool plain = pass.reference;
    const std::uint64_t* const mask =
        pass.maskCache.empty() ? w.mask.data() : pass.maskCache.data() + static_cast<std::size_t>(n - 1) * pass.maskWords;
    int* const counts = w.counts.data();
    int s = !plain ? laneSites(test, block.laneBlock, mask, last, w, out) : out.first;
    for (; s <= last; ++s) {
        tallySite(test.input.planes, s, mask, nPop, counts);
        ShuffleSiteValues values;
        if (plain)
            shuffleSiteValues(test, s, counts, w, values);
        else
            fusedSiteValues(test, s, counts, w, values);
        keepValues(out, s, values);
    }
    if (out.kept != nullptr) handToTheHook(test, mask, w, t, n, block, out);
    test.maxFst[static_cast<std::size_t>(n)] = out.maxFst;
    test.maxTheta[static_cast<std::size_t>(n)] = out.maxTheta;
    if (!block.finished.empty()) block.finished[static_cast<std::size_t>(n)].store(true);
}

// After each chunk of this thread's: the shuffles complete so far told in order, and the progress.
void reportBlock(PermutationTest& test, const ShufflePass& pass, PassBlock& block, ShuffleProgress progress, int done) {
    const int nShuffles = pass.nShuffles;
    while (!block.finished.empty() && block.told < nShuffles &&
           block.finished[static_cast<std::size_t>(block.told) + 1].load())
        test.options.completed.call(++block.told, test.options.completed.context);
    if (progress.call == nullptr) return;
    const std::int64_t work = static_cast<std::int64_t>(block.index) * nShuffles + done;
    progress.call(static_cast<int>(work * nShuffles / pass.totalWork), nShuffles, progress.context);
}

// The block's sites shared among the threads for their p-values and points.
void rankBlock(PermutationTest& test, ShufflePass& pass, const PassBlock& block, const SiteValues& obsFst,
               const SiteValues& obsTheta) {
    const int nShuffles = pass.nShuffles;
    auto rankJob = [&](int t, int s) {
        ShuffleWorker& w = pass.workers[static_cast<std::size_t>(t)];
        const float* const fstColumn = pass.fstColumns + (s - block.firstSite) * pass.columnStride;
        const float* const thetaColumn = pass.thetaColumns + (s - block.firstSite) * pass.columnStride;
        test.summary.fstP[s] = siteP(fstColumn, nShuffles, obsFst[s]);
        test.summary.thetaP[s] = siteP(thetaColumn, nShuffles, obsTheta[s]);
        shufflePoints(fstColumn, nShuffles, pass.ranks, w, test.summary.fst95[s], test.summary.fst99[s]);
        shufflePoints(thetaColumn, nShuffles, pass.ranks, w, test.summary.theta95[s], test.summary.theta99[s]);
    };
    parallelFor(pass.threads, block.firstSite, block.lastSite, ITEM_CHUNK, rankJob);
}

// One block: every shuffle on whichever thread is free, then the block's sites ranked and the
// hook's own reduction.
void runBlock(PermutationTest& test, ShufflePass& pass, int index, const SiteValues& obsFst, const SiteValues& obsTheta,
              ShuffleProgress progress) {
    PassBlock block;
    block.index = index;
    block.firstSite = pass.rangeFirst + static_cast<int>(index * pass.blockSites);
    block.lastSite = static_cast<int>(std::min<std::int64_t>(pass.rangeLast, pass.rangeFirst - 1 + (index + 1) * pass.blockSites));
    // In the last block a shuffle is complete once its job is: told in shuffle order.
    if (index == pass.nBlocks - 1 && test.options.completed.call != nullptr)
        block.finished = std::vector<std::atomic<bool>>(static_cast<std::size_t>(pass.nShuffles) + 1);
    const ShuffleSitesHook& hook = test.options.sitesHook;
    const int hookItems = hook.startBlock != nullptr ? hook.startBlock(hook.context, block.firstSite, block.lastSite) : 0;
    if (!pass.reference)
        buildSiteLanes(test.input.planes, test.twoAllele, block.firstSite, block.lastSite, block.laneBlock);
    parallelFor(
        pass.threads, 1, pass.nShuffles, COLUMN_LINE, [&](int t, int n) { shuffleBlock(test, pass, block, t, n); },
        [&](int done) { reportBlock(test, pass, block, progress, done); });
    rankBlock(test, pass, block, obsFst, obsTheta);
    if (hookItems > 0)
        parallelFor(pass.threads, 1, hookItems, ITEM_CHUNK, [&hook](int t, int item) { hook.reduceItem(hook.context, t, item); });
}

} // namespace

const PermutationSummary& runShuffles(PermutationTest& test, const SiteValues& obsFst, const SiteValues& obsTheta,
                                      ShuffleProgress progress) {
    const int nShuffles = test.options.nShuffles;
    prepareShuffles(test, std::max(1, test.options.threads));
    ShufflePass pass;
    layOutPass(test, pass);
    for (int block = 0; block < pass.nBlocks; ++block) runBlock(test, pass, block, obsFst, obsTheta, progress);
    if (pass.nBlocks == 0) {
        for (int n = 1; test.options.completed.call != nullptr && n <= nShuffles; ++n)
            test.options.completed.call(n, test.options.completed.context);
        if (progress.call != nullptr) progress.call(nShuffles, nShuffles, progress.context);
    }
    test.guardedValues = test.guardTaken = 0;
    for (const ShuffleWorker& worker : pass.workers) {
        test.guardedValues += worker.guardedValues;
        test.guardTaken += worker.guardTaken;
    }
    // Of a block, only its own sites: a part's maxima are not yet those of the whole run.
    experimentwiseResults(test.maxFst, test.maxTheta, nShuffles, obsFst, obsTheta, pass.rangeFirst, pass.rangeLast,
                          test.summary);
    return test.summary;
}

} // namespace zelvora
