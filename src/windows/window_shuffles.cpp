#include "windows/window_shuffles.hpp"

#include <algorithm>

#include "numeric/undefined_value.hpp"
#include "permutation/p_values.hpp"
#include "permutation/result_format.hpp"
#include "permutation/value_sort.hpp"
#include "windows/detail/window_guard.hpp"
#include "windows/detail/window_lanes.hpp"

namespace zelvora {

namespace {

std::size_t at(int index) { return static_cast<std::size_t>(index); }

int startBlock(void* context, int firstSite, int lastSite) {
    WindowTest& test = *static_cast<WindowTest*>(context);
    const WindowLayout& layout = *test.layout;
    // Both ends of a window's run of sites grow with the window: the windows the block's sites
    // lie in follow on from those of the block before.
    while (test.meetFirst <= layout.nWindows && layout.lastSite[at(test.meetFirst)] < firstSite) ++test.meetFirst;
    if (test.meetLast < test.meetFirst - 1) test.meetLast = test.meetFirst - 1;
    while (test.meetLast < layout.nWindows && layout.firstSite[at(test.meetLast + 1)] <= lastSite) ++test.meetLast;
    // Blocks come in site order and a window's last site never comes before an earlier
    // window's: the windows closing in this block follow those of the one before.
    test.closeFirst = test.closeLast + 1;
    const int lastClosing = std::min(layout.nWindows, test.lastTested);
    while (test.closeLast < lastClosing && layout.lastSite[at(test.closeLast + 1)] <= lastSite) ++test.closeLast;
    const int closing = test.closeLast - test.closeFirst + 1;
    const std::size_t cells = static_cast<std::size_t>(closing) * static_cast<std::size_t>(test.columnStride);
    if (test.fstColumns.size() < cells) {
        test.fstColumns.resize(cells);
        test.thetaColumns.resize(cells);
    }
    return closing;
}

// Up to WINDOW_LANES closed windows of one shuffle whose values are worked out side by side.
struct ClosedWindows {
    WindowLaneSums sums;
    int window[WINDOW_LANES];
    int count = 0;
};

// The closed windows' stored values into their cells and the shuffle's maxima, where the bounds
// decide them; elsewhere from the formulas' own sums of every site of the window. The maximum of
// a set of values is the same whatever their order.
void keepClosed(WindowTest& test, int n, const HookedSites& sites, ClosedWindows& closed, float& maxFst,
                float& maxTheta) {
    const WindowLayout& layout = *test.layout;
    const WindowValues& observed = *test.observed;
    WindowLaneValues values;
    windowLanes(closed.sums, values);
    for (int j = 0; j < closed.count; ++j) {
        const int w = closed.window[j];
        const int nTheta = observed.nSites[at(w)], nFst = observed.nFstSites[at(w)];
        const std::size_t cell = static_cast<std::size_t>((w - test.closeFirst) * test.columnStride + n);
        float& fstCell = test.fstColumns[cell];
        float& thetaCell = test.thetaColumns[cell];
        if (keepWindowLane(values, j, nTheta, nFst, fstCell, thetaCell, maxFst, maxTheta)) continue;
        // Near a rounding boundary: the formulas' own sums of every site of the window.
        ++test.guardTakenOf[at(n)];
        keepWindowExactly(
            exactWindowSums(sites, observed.siteGives.data(), layout.firstSite[at(w)], layout.lastSite[at(w)]), nTheta,
            nFst, fstCell, thetaCell, maxFst, maxTheta);
    }
    closed.count = 0;
}

void addShuffle(void* context, int n, int firstSite, int lastSite, const HookedSites& sites) {
    WindowTest& test = *static_cast<WindowTest*>(context);
    const WindowLayout& layout = *test.layout;
    const WindowValues& observed = *test.observed;
    const int openMax = layout.openMax;
    WindowSums* const ring = test.open.data() + static_cast<std::size_t>(n) * static_cast<std::size_t>(openMax);
    float maxFst = test.maxFst[at(n)];
    float maxTheta = test.maxTheta[at(n)];
    const std::int64_t stride = test.columnStride;
    const std::uint8_t* const gives = observed.siteGives.data();
    ClosedWindows closed;
    // Fast values: a window's sums from the block's running sums, two look-ups whatever its
    // width. The formulas' own: window by window, each over its sites of the block in site order,
    // its sums in registers, the same additions in the same order as site by site. A window begun
    // in an earlier block goes on from the sums it left in the ring.
    std::vector<WindowPrefix>& prefix = test.prefixOf[at(sites.thread)];
    if (!sites.exact) prefixOfBlock(sites, gives, firstSite, lastSite, prefix);
    for (int w = test.meetFirst; w <= test.meetLast; ++w) {
        const int windowFirst = layout.firstSite[at(w)];
        const int windowLast = layout.lastSite[at(w)];
        WindowSums& carried = ring[w % openMax];
        WindowSums sums = windowFirst >= firstSite ? WindowSums{} : carried;
        const int from = std::max(windowFirst, firstSite), to = std::min(windowLast, lastSite);
        if (!sites.exact)
            addBlockPart(prefix, firstSite, from, to, sums);
        else
            for (int s = from; s <= to; ++s)
                addSiteToWindow(sites.values[s - firstSite], sites.bounds[s - firstSite], gives[s], sums);
        if (windowLast > lastSite) {
            carried = sums;
            continue;
        }
        if (w < test.firstTested || w > test.lastTested) continue;
        if (sites.exact) {
            const std::size_t cell = static_cast<std::size_t>((w - test.closeFirst) * stride + n);
            keepWindowExactly(sums, observed.nSites[at(w)], observed.nFstSites[at(w)], test.fstColumns[cell],
                              test.thetaColumns[cell], maxFst, maxTheta);
            continue;
        }
        closed.sums.set(closed.count, sums, test.inverseFstSites[at(w)]);
        closed.window[closed.count++] = w;
        if (closed.count == WINDOW_LANES) keepClosed(test, n, sites, closed, maxFst, maxTheta);
    }
    if (closed.count > 0) {
        // The unused lanes hold what an earlier group left, or nothing: finite or not, never read.
        for (int j = closed.count; j < WINDOW_LANES; ++j) closed.sums.set(j, WindowSums{}, 0.0);
        keepClosed(test, n, sites, closed, maxFst, maxTheta);
    }
    test.maxFst[at(n)] = maxFst;
    test.maxTheta[at(n)] = maxTheta;
}

// A window without a site for a statistic has nothing to test: its points and p stay NA.
void reduceItem(void* context, int t, int item) {
    WindowTest& test = *static_cast<WindowTest*>(context);
    const WindowValues& observed = *test.observed;
    const int w = test.closeFirst + item - 1;
    const std::size_t column = static_cast<std::size_t>(item - 1) * static_cast<std::size_t>(test.columnStride);
    const float* const fstColumn = test.fstColumns.data() + column;
    const float* const thetaColumn = test.thetaColumns.data() + column;
    ShuffleWorker& worker = test.workers[at(t)];
    PermutationSummary& summary = test.summary;
    if (observed.nFstSites[at(w)] > 0) {
        summary.fstP[w] = siteP(fstColumn, test.nShuffles, observed.fstW[w]);
        shufflePoints(fstColumn, test.nShuffles, test.ranks, worker, summary.fst95[w], summary.fst99[w]);
    }
    if (observed.nSites[at(w)] > 0) {
        summary.thetaP[w] = siteP(thetaColumn, test.nShuffles, observed.theta[w]);
        shufflePoints(thetaColumn, test.nShuffles, test.ranks, worker, summary.theta95[w], summary.theta99[w]);
    }
}

// The most windows that end in one block of blockSites sites, the blocks counted from site 1.
int mostClosing(const WindowLayout& layout, std::int64_t blockSites) {
    const int nSites = static_cast<int>(layout.closingCount.size()) - 1;
    int most = 0, closing = 0;
    for (int s = 1; s <= nSites; ++s) {
        closing += layout.closingCount[at(s)];
        if (s % blockSites == 0 || s == nSites) {
            most = std::max(most, closing);
            closing = 0;
        }
    }
    return most;
}

} // namespace

void sizeWindowSummary(PermutationSummary& summary, int nWindows) {
    const float undefined = static_cast<float>(UNDEFINED);
    for (Slots<float, MAX_SITES>* points : {&summary.fst95, &summary.fst99, &summary.theta95, &summary.theta99})
        points->assign(static_cast<std::size_t>(nWindows) + 1, undefined);
    for (SiteValues* p : {&summary.fstP, &summary.thetaP, &summary.fstPExperimentwise, &summary.thetaPExperimentwise})
        p->assign(static_cast<std::size_t>(nWindows) + 1, UNDEFINED);
}

std::int64_t windowGuardTaken(const WindowTest& test) {
    std::int64_t taken = 0;
    for (const std::int64_t count : test.guardTakenOf) taken += count;
    return taken;
}

std::int64_t widestWindow(const WindowLayout& layout) {
    std::int64_t widest = 1;
    for (int w = 1; w <= layout.nWindows; ++w)
        widest = std::max<std::int64_t>(widest, layout.lastSite[at(w)] - layout.firstSite[at(w)] + 1);
    return widest;
}

std::int64_t windowBlockSites(const WindowLayout& layout, std::int64_t columnBytes, std::int64_t columnStride) {
    const int nSites = static_cast<int>(layout.closingCount.size()) - 1;
    const std::int64_t sitesFit =
        std::max<std::int64_t>(1, std::min<std::int64_t>(nSites, columnBytes / (columnStride * 8)));
    std::int64_t blockSites = sitesFit;
    while (blockSites > 1 && mostClosing(layout, blockSites) > sitesFit)
        blockSites = std::max<std::int64_t>(1, blockSites / 2);
    return blockSites;
}

void attachWindowTest(const WindowLayout& layout, const WindowValues& observed, PermutationOptions& options,
                      WindowTest& test) {
    test = WindowTest{};
    test.layout = &layout;
    test.observed = &observed;
    test.nShuffles = options.nShuffles;
    test.ranks = ranksOf(options.nShuffles);
    test.columnStride = static_cast<std::int64_t>(options.nShuffles) + 1;
    const int openMax = std::max(layout.openMax, 1);
    test.open.assign(static_cast<std::size_t>(test.columnStride) * static_cast<std::size_t>(openMax), WindowSums{});
    test.maxFst.assign(static_cast<std::size_t>(test.columnStride), -1.0f);
    test.maxTheta.assign(static_cast<std::size_t>(test.columnStride), -1.0f);
    test.guardTakenOf.assign(static_cast<std::size_t>(test.columnStride), 0);
    test.workers.resize(static_cast<std::size_t>(std::max(1, options.threads)));
    test.prefixOf.resize(test.workers.size());
    test.inverseFstSites.assign(static_cast<std::size_t>(layout.nWindows) + 1, 0.0);
    for (int w = 1; w <= layout.nWindows; ++w)
        if (observed.nFstSites[at(w)] > 0) test.inverseFstSites[at(w)] = 1.0 / observed.nFstSites[at(w)];
    sizeWindowSummary(test.summary, layout.nWindows);
    options.sitesHook.blockSitesMax = windowBlockSites(layout, options.columnBytes, test.columnStride);
    options.sitesHook.sumSitesMax = widestWindow(layout);
    options.sitesHook.context = &test;
    options.sitesHook.startBlock = startBlock;
    options.sitesHook.addShuffle = addShuffle;
    options.sitesHook.reduceItem = reduceItem;
}

void testOnlyWindows(WindowTest& test, int first, int last) {
    test.firstTested = first;
    test.lastTested = last;
    // The windows before the part's close before its sites: no block reduces them.
    test.closeLast = first - 1;
}

void windowExperimentwise(const WindowValues& observed, int nShuffles, std::vector<float>& maxFst,
                          std::vector<float>& maxTheta, PermutationSummary& summary) {
    const int n = nShuffles;
    const ShuffleRanks ranks = ranksOf(n);
    // Sorted once, the maxima give each window's count by binary search.
    sortShuffleValues(n, maxFst.data());
    sortShuffleValues(n, maxTheta.data());
    for (int w = 1; w <= observed.nWindows; ++w) {
        summary.fstPExperimentwise[w] = experimentwisePSorted(maxFst.data(), n, observed.fstW[w]);
        summary.thetaPExperimentwise[w] = experimentwisePSorted(maxTheta.data(), n, observed.theta[w]);
    }
    summary.fstExperimentwise95 = maxFst[at(ranks.rank95)];
    summary.fstExperimentwise99 = maxFst[at(ranks.rank99)];
    summary.thetaExperimentwise95 = maxTheta[at(ranks.rank95)];
    summary.thetaExperimentwise99 = maxTheta[at(ranks.rank99)];
}

void finishWindowTest(WindowTest& test) {
    test.guardTaken = windowGuardTaken(test);
    windowExperimentwise(*test.observed, test.nShuffles, test.maxFst, test.maxTheta, test.summary);
    test.open = {};
    test.fstColumns = {};
    test.thetaColumns = {};
    test.workers = {};
    test.prefixOf = {};
}

} // namespace zelvora
