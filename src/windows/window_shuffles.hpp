// The windows' share of the permutation test: every shuffle's site values summed into the
// windows they lie in, in the same pass as the sites' own test (a hook of runShuffles). The open
// windows' partial sums go on from block to block, a few per shuffle (as many as a site lies
// in); a window's column of shuffle values lives only for the block its last site is in, then
// gives its points and p-values, as a site's does.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "permutation/permutation_summary.hpp"
#include "permutation/permutation_engine.hpp"
#include "windows/window_layout.hpp"
#include "windows/detail/window_prefix.hpp"
#include "windows/window_values.hpp"

namespace zelvora {

struct WindowTest {
    const WindowLayout* layout = nullptr;
    const WindowValues* observed = nullptr;
    int nShuffles = 0;
    ShuffleRanks ranks{};
    std::vector<WindowSums> open;         // [n * openMax + w % openMax]: the open windows' sums
    std::int64_t columnStride = 0;        // nShuffles + 1
    std::vector<float> fstColumns;        // [(w - closeFirst) * columnStride + n], the block's closing windows
    std::vector<float> thetaColumns;
    int closeFirst = 1;                   // the windows whose last site is in the block at hand
    int closeLast = 0;
    int meetFirst = 1;                    // the windows with a site in the block at hand
    int meetLast = 0;
    std::vector<float> maxFst;            // [n]: shuffle n's largest window value, -1 when none
    std::vector<float> maxTheta;
    std::vector<ShuffleWorker> workers;   // one per thread, for the points
    std::vector<double> inverseFstSites;  // [w]: 1 / nFstSites, 0 for none
    // One per thread: a shuffle's running sums over the block's sites.
    std::vector<std::vector<WindowPrefix>> prefixOf;
    PermutationSummary summary;           // per window, as PermutationSummary holds per site
    int firstTested = 1;                  // the windows whose values are kept (testOnlyWindows)
    int lastTested = INT_MAX;
    // [n]: the tested windows of shuffle n whose sums of fast site values lay too near a rounding
    // boundary, so that the formulas' own sums were made; guardTaken their total once finished.
    std::vector<std::int64_t> guardTakenOf;
    std::int64_t guardTaken = 0;
};

// How many of the test's window values the guard has sent the formulas' way so far.
std::int64_t windowGuardTaken(const WindowTest& test);

// The most sites of any window (at least 1).
std::int64_t widestWindow(const WindowLayout& layout);

// Sites per block for the test's columns: as many as the sites' columns of `columnBytes` allow,
// halved until the windows that end in any block (two columns each, as a site has) take no more.
std::int64_t windowBlockSites(const WindowLayout& layout, std::int64_t columnBytes, std::int64_t columnStride);

// Readies `test` for the shuffles of `options` and sets options.sitesHook to feed it. The layout
// and the observed values must live until finishWindowTest.
void attachWindowTest(const WindowLayout& layout, const WindowValues& observed, PermutationOptions& options,
                      WindowTest& test);

// Keeps the values, points and maxima of windows first..last only, once attached: a part of a
// split run tests the windows it owns. The others' sums are still made where the shuffled sites
// lie in them, but never enter a column or a maximum.
void testOnlyWindows(WindowTest& test, int first, int last);

// A summary of nWindows windows, every point and p-value undefined until the test gives it (the
// test's own, and the gather's of the parts' windows).
void sizeWindowSummary(PermutationSummary& summary, int nWindows);

// After runShuffles: the experimentwise p-values and thresholds over the windows, and what the
// test held for the shuffles let go.
void finishWindowTest(WindowTest& test);

// The experimentwise p-values and thresholds of `summary` from each shuffle's largest window
// values (maxFst[n], maxTheta[n], both sorted here) and the windows' observed values.
void windowExperimentwise(const WindowValues& observed, int nShuffles, std::vector<float>& maxFst,
                          std::vector<float>& maxTheta, PermutationSummary& summary);

} // namespace zelvora
