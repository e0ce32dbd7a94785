// The windows of one part of a split run. A window belongs to the part that holds its first site;
// that part also shuffles the sites past its block up to its windows' last site, but those sites'
// results are another part's: its own maxima over sites stop at its block's last site.
#pragma once

#include <vector>

#include "permutation/permutation_engine.hpp"
#include "scatter/part_block.hpp"
#include "scatter/partial_format.hpp"
#include "windows/window_chains.hpp"
#include "windows/window_layout.hpp"
#include "windows/window_shuffles.hpp"
#include "windows/window_values.hpp"

namespace zelvora {

// The part's windows: firstWindow..lastWindow of the layout (none when last < first).
struct WindowRange {
    int first;
    int last;
};
WindowRange partWindowRange(const WindowLayout& layout, SiteBlock block);

struct PartWindowTest {
    bool attached = false;
    WindowRange windows{1, 0};
    int blockLast = 0;                 // the part's last site
    const WindowValues* observed = nullptr;
    ChainedWindowTest test;            // the part's windows only
    ShuffleSitesHook windowsHook;      // the window test's own hook, which the part's calls on
    std::vector<float> siteMaxFst;     // [n]: shuffle n's largest value over the block's sites
    std::vector<float> siteMaxTheta;
};

// Readies the window test of the part whose block `options` shuffles (options.firstSite and
// lastSite), and stretches that range to the last site of the part's windows. The layout and the
// observed values must live until the results are taken.
void attachPartWindows(const WindowLayout& layout, const WindowValues& observed, PermutationOptions& options,
                       PartWindowTest& part);

// The rule (with the intervals of regions), the least sites of a window with values and the
// part's windows in the partial's header: what a part without the test writes.
void addPartWindows(const WindowLayout& layout, Partial& partial, int minSites = 0);

// After the test (and addTestResults): the windows' points, counts and maxima, and the block's
// own maxima over sites in place of the test's, which reach past the block.
void addPartWindowResults(PartWindowTest& part, Partial& partial);

} // namespace zelvora
