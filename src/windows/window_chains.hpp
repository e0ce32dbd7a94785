// The windows' test over any layout. The shuffles' sums are carried window by window in the
// order of both ends of the windows' runs of sites (window_shuffles.hpp); windows that nest, as BED
// intervals may, break that order, so the windows are split into chains, each a sub-sequence of
// windows whose first and last sites both grow, and each chain is tested as a layout of its own
// in the same pass. Sliding windows and windows of sites make one chain.
#pragma once

#include <vector>

#include "permutation/permutation_summary.hpp"
#include "permutation/permutation_engine.hpp"
#include "windows/window_layout.hpp"
#include "windows/window_shuffles.hpp"
#include "windows/window_values.hpp"

namespace zelvora {

struct ChainedWindowTest {
    const WindowLayout* layout = nullptr;
    int nShuffles = 0;
    // Per chain c (from 0): its layout and values (the whole's own when there is one chain), and
    // [c][local w] the whole layout's window (empty for one chain: the same numbers).
    std::vector<WindowLayout> ownLayouts;
    std::vector<WindowValues> ownValues;
    std::vector<const WindowLayout*> chainLayout;
    std::vector<const WindowValues*> chainValues;
    std::vector<std::vector<int>> windowOf;
    std::vector<WindowTest> tests;
    std::vector<ShuffleSitesHook> hooks; // [c]: the hook of chain c's test
    std::vector<int> closingOf;          // [c]: the items of chain c in the block at hand
    // Once finished: per window of the whole layout, and per shuffle its largest window values.
    PermutationSummary summary;
    std::int64_t guardTaken = 0; // the chains' windows the guard sent the formulas' way (WindowTest)
    std::vector<float> maxFst;
    std::vector<float> maxTheta;
};

// Splits the layout's windows into chains and readies each chain's test for the shuffles of
// `options`, setting options.sitesHook to feed them all. The layout and the observed values must
// live until finishChainedTest.
void attachChainedTest(const WindowLayout& layout, const WindowValues& observed, PermutationOptions& options,
                       ChainedWindowTest& test);

// Keeps the values, points and maxima of the whole layout's windows first..last only (a part of
// a split run tests the windows it owns).
void testOnlyChainedWindows(ChainedWindowTest& test, int first, int last);

// After runShuffles: the points and p-values of every window in summary, the maxima in
// maxFst/maxTheta (not yet sorted) and, with `experimentwise`, the experimentwise results.
void finishChainedTest(ChainedWindowTest& test, const WindowValues& observed, bool experimentwise);

} // namespace zelvora
