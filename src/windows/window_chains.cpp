/*
 * Runs one window test per chain on the same shuffles and gathers their results under the whole
 * layout's window numbers. attachChainedTest comes first, then testOnlyChainedWindows where only a
 * part is wanted, then the shuffles, then finishChainedTest. During the shuffles the hook
 * functions here pass each call on to the chains' own hooks, with the ChainedWindowTest as their
 * context, so that object must stay at its address until the shuffles are done.
 */
#include "windows/window_chains.hpp"

#include <algorithm>
#include <map>

#include "numeric/undefined_value.hpp"

namespace zelvora {

namespace {

std::size_t at(int index) { return static_cast<std::size_t>(index); }

// Each window, in the whole's order, joins the chain whose last window ends latest without
// ending after it: its first site never comes before a chain's (the whole is ordered by first
// sites), and its last site does not either.
std::vector<std::vector<int>> splitChains(const WindowLayout& layout) {
    std::vector<std::vector<int>> chains;
    std::multimap<int, std::size_t> tails; // the last site of each chain's last window, to its chain
    for (int w = 1; w <= layout.nWindows; ++w) {
        const int last = layout.lastSite[at(w)];
        // The entry before upper_bound is the largest tail not past `last`; begin() means that no
        // chain can take the window. For windows on sites 1-10, 2-5 and 3-12, the second opens a
        // new chain because 5 is before 10, and the third joins the first chain, whose tail 10 is
        // nearer to 12 than 5 is.
        auto fit = tails.upper_bound(last);
        std::size_t chain = chains.size();
        if (fit == tails.begin()) {
            // The leading 0 stands for the filler slot, so a chain's windows count from 1 and the
            // later copies take slot 0 along.
            chains.push_back({0});
        } else {
            chain = (--fit)->second;
            // The old tail goes before the new one is entered, so each chain has exactly one tail.
            tails.erase(fit);
        }
        chains[chain].push_back(w);
        tails.emplace(last, chain);
    }
    return chains;
}

void chainLayoutOf(const WindowLayout& whole, const std::vector<int>& windows, int nSites, WindowLayout& chain) {
    chain = WindowLayout{};
    chain.rule = whole.rule;
    for (const int w : windows) {
        chain.contig.push_back(whole.contig[at(w)]);
        chain.start.push_back(whole.start[at(w)]);
        chain.end.push_back(whole.end[at(w)]);
        chain.firstSite.push_back(whole.firstSite[at(w)]);
        chain.lastSite.push_back(whole.lastSite[at(w)]);
    }
    // One less than the list's length, for the leading 0.
    chain.nWindows = static_cast<int>(windows.size()) - 1;
    fillSiteRuns(chain, nSites);
}

// What the test reads of the observed values, for the chain's windows.
void chainValuesOf(const WindowValues& whole, const std::vector<int>& windows, WindowValues& chain) {
    chain = WindowValues{};
    chain.nWindows = static_cast<int>(windows.size()) - 1;
    // Indexed by site, not by window, so it is copied whole for each chain.
    chain.siteGives = whole.siteGives;
    sizeSlots(chain.theta, chain.nWindows);
    sizeSlots(chain.fstW, chain.nWindows);
    for (const int w : windows) {
        chain.nSites.push_back(whole.nSites[at(w)]);
        chain.nFstSites.push_back(whole.nFstSites[at(w)]);
    }
    for (int local = 1; local <= chain.nWindows; ++local) {
        chain.theta[local] = whole.theta[windows[at(local)]];
        chain.fstW[local] = whole.fstW[windows[at(local)]];
    }
}

// Starts the block in each chain and notes its number of items in closingOf, which reduceItem
// needs to find an item's chain. The sum is the block's number of items.
int startBlock(void* context, int firstSite, int lastSite) {
    ChainedWindowTest& test = *static_cast<ChainedWindowTest*>(context);
    int items = 0;
    for (std::size_t c = 0; c < test.hooks.size(); ++c) {
        test.closingOf[c] = test.hooks[c].startBlock(test.hooks[c].context, firstSite, lastSite);
        items += test.closingOf[c];
    }
    return items;
}

void addShuffle(void* context, int n, int firstSite, int lastSite, const HookedSites& sites) {
    ChainedWindowTest& test = *static_cast<ChainedWindowTest*>(context);
    for (const ShuffleSitesHook& hook : test.hooks) hook.addShuffle(hook.context, n, firstSite, lastSite, sites);
}

// The block's items are the chains' own, chain after chain.
void reduceItem(void* context, int t, int item) {
    ChainedWindowTest& test = *static_cast<ChainedWindowTest*>(context);
    // Items count from 1. With closingOf {3, 0, 2}, item 4 becomes 1 after the first chain, passes
    // the empty second one and is item 1 of the third. An item above the sum would run past the
    // end of closingOf.
    std::size_t c = 0;
    while (item > test.closingOf[c]) item -= test.closingOf[c++];
    test.hooks[c].reduceItem(test.hooks[c].context, t, item);
}

void sizeSummary(PermutationSummary& summary, int nWindows) {
    const float undefined = static_cast<float>(UNDEFINED);
    for (Slots<float, MAX_SITES>* points : {&summary.fst95, &summary.fst99, &summary.theta95, &summary.theta99})
        points->assign(at(nWindows) + 1, undefined);
    for (SiteValues* p : {&summary.fstP, &summary.thetaP, &summary.fstPExperimentwise, &summary.thetaPExperimentwise})
        p->assign(at(nWindows) + 1, UNDEFINED);
}

// The whole layout's number of a chain's window; an empty map means a single chain, where both
// numbers are the same.
int wholeWindow(const ChainedWindowTest& test, std::size_t c, int local) {
    return test.windowOf[c].empty() ? local : test.windowOf[c][at(local)];
}

} // namespace

void attachChainedTest(const WindowLayout& layout, const WindowValues& observed, PermutationOptions& options,
                       ChainedWindowTest& test) {
    test = ChainedWindowTest{};
    test.layout = &layout;
    test.nShuffles = options.nShuffles;
    // siteGives has a filler slot 0 as well, hence the one less.
    const int nSites = static_cast<int>(observed.siteGives.size()) - 1;
    std::vector<std::vector<int>> chains = splitChains(layout);
    // A layout without windows gives no chain at all, yet still gets one test, over the whole
    // empty layout.
    if (chains.size() <= 1) {
        test.chainLayout = {&layout};
        test.chainValues = {&observed};
        test.windowOf = {{}};
    } else {
        // Made whole before any test takes their addresses.
        test.ownLayouts.resize(chains.size());
        test.ownValues.resize(chains.size());
        for (std::size_t c = 0; c < chains.size(); ++c) {
            chainLayoutOf(layout, chains[c], nSites, test.ownLayouts[c]);
            chainValuesOf(observed, chains[c], test.ownValues[c]);
            test.chainLayout.push_back(&test.ownLayouts[c]);
            test.chainValues.push_back(&test.ownValues[c]);
        }
        test.windowOf = std::move(chains);
    }
    const std::size_t nChains = test.chainLayout.size();
    // Sized before the loop, so that the tests do not move while they are being attached.
    test.tests.resize(nChains);
    test.hooks.resize(nChains);
    test.closingOf.assign(nChains, 0);
    std::int64_t blockSitesMax = 0, sumSitesMax = 1;
    for (std::size_t c = 0; c < nChains; ++c) {
        attachWindowTest(*test.chainLayout[c], *test.chainValues[c], options, test.tests[c]);
        // The chain's hook is read back from options here, before the next chain's
        // attachWindowTest can replace it.
        test.hooks[c] = options.sitesHook;
        const std::int64_t chainMax = options.sitesHook.blockSitesMax;
        // The smallest limit above 0 holds for all chains, and 0 sets none: limits of 0, 500 and
        // 200 give 200. For sumSitesMax the largest is taken instead, at least 1.
        if (chainMax > 0 && (blockSitesMax == 0 || chainMax < blockSitesMax)) blockSitesMax = chainMax;
        sumSitesMax = std::max(sumSitesMax, options.sitesHook.sumSitesMax);
    }
    options.sitesHook.blockSitesMax = blockSitesMax;
    options.sitesHook.sumSitesMax = sumSitesMax;
    // Set after the loop, since the chains' own hooks passed through this same field.
    options.sitesHook.context = &test;
    options.sitesHook.startBlock = startBlock;
    options.sitesHook.addShuffle = addShuffle;
    options.sitesHook.reduceItem = reduceItem;
}

void testOnlyChainedWindows(ChainedWindowTest& test, int first, int last) {
    for (std::size_t c = 0; c < test.tests.size(); ++c) {
        const std::vector<int>& windows = test.windowOf[c];
        if (windows.empty()) {
            testOnlyWindows(test.tests[c], first, last);
            continue;
        }
        // The chain's windows are in the whole's order: its own of first..last are a run.
        const auto begin = windows.begin() + 1;
        // With chain windows {0, 2, 5, 9} and 3..9 asked for, the local range is 2..3, windows 5
        // and 9. With 6..8 it is 3..2, an empty range.
        const int localFirst = static_cast<int>(std::lower_bound(begin, windows.end(), first) - begin) + 1;
        const int localLast = static_cast<int>(std::upper_bound(begin, windows.end(), last) - begin);
        testOnlyWindows(test.tests[c], localFirst, localLast);
    }
}

void finishChainedTest(ChainedWindowTest& test, const WindowValues& observed, bool experimentwise) {
    PermutationSummary& summary = test.summary;
    sizeSummary(summary, test.layout->nWindows);
    test.maxFst.assign(at(test.nShuffles) + 1, -1.0f);
    test.maxTheta.assign(at(test.nShuffles) + 1, -1.0f);
    test.guardTaken = 0;
    for (std::size_t c = 0; c < test.tests.size(); ++c) {
        const WindowTest& chain = test.tests[c];
        test.guardTaken += windowGuardTaken(chain);
        // Each window belongs to exactly one chain, so each slot of the summary is written once.
        for (int local = 1; local <= test.chainLayout[c]->nWindows; ++local) {
            const int w = wholeWindow(test, c, local);
            summary.fst95[w] = chain.summary.fst95[local];
            summary.fst99[w] = chain.summary.fst99[local];
            summary.theta95[w] = chain.summary.theta95[local];
            summary.theta99[w] = chain.summary.theta99[local];
            summary.fstP[w] = chain.summary.fstP[local];
            summary.thetaP[w] = chain.summary.thetaP[local];
        }
        // The largest of the chains' largest: the same whatever the order they are taken in.
        for (int n = 0; n <= test.nShuffles; ++n) {
            test.maxFst[at(n)] = std::max(test.maxFst[at(n)], chain.maxFst[at(n)]);
            test.maxTheta[at(n)] = std::max(test.maxTheta[at(n)], chain.maxTheta[at(n)]);
        }
    }
    // The hooks and the pointers to the chains' layouts and values must not be used from here on,
    // as what they lead to is destroyed.
    test.tests = {};
    test.ownLayouts = {};
    test.ownValues = {};
    // Comes after the loop because it needs each shuffle's maximum over all chains, not over one.
    if (experimentwise) windowExperimentwise(observed, test.nShuffles, test.maxFst, test.maxTheta, summary);
}

} // namespace zelvora
