// The windows of a run or a gather as one analysis of the run's: laid out once the sites are
// known, valued after the report pass, given their share of the permutation test's shuffles, and
// handed to the windows table.
#pragma once

#include <string>

#include "base/exit_status.hpp"
#include "base/run_data.hpp"
#include "fstats/block_jackknife.hpp"
#include "fstats/hudson_sites.hpp"
#include "permutation/permutation_engine.hpp"
#include "run/run_options.hpp"
#include "windows/region_windows.hpp"
#include "windows/window_chains.hpp"
#include "windows/window_layout.hpp"
#include "windows/window_values.hpp"

namespace zelvora {

struct WindowsRun {
    bool asked = false; // laid out: a whole run's windows table, or a part's windows
    WindowLayout layout;
    BedIntervals regions; // --regions: the intervals, read before the input
    bool sharesSites = false; // a part that read only its share: intervals it has no site of are others'
    int minSites = 0;
    WindowValues values;
    ChainedWindowTest test;
    bool testAttached = false;
};

// Reads the BED file of --regions (nothing without one); the failure, with its reason, if any.
Failure readRunRegions(WindowsRun& windows, const std::string& regionsPath);

// Lays out the windows asked for over the run's sites, before the report is opened (nothing
// when none are asked for); the failure, EXIT_BAD_INPUT with its reason, if any.
Failure layOutRunWindows(WindowsRun& windows, const WindowRequest& request, const SiteList& sites);

// The windows of the intervals read over the run's sites, as layOutRunWindows returns; the
// intervals on contigs the data lack are counted and said.
Failure layOutRunRegions(WindowsRun& windows, const std::string& path, const SiteList& sites);

// The windows' observed values from the report pass's, with their standard errors and Hudson's
// Fst when asked for (nothing when no window is).
void observeRunWindows(WindowsRun& windows, const RunData& run, const JackknifeRule& jackknife,
                       const HudsonSites& hudson, bool hudsonAsked);

// A part of a split run: its windows' observed values as the whole run has them, from the site
// summaries its silent pass left, for its share of the test.
void observePartWindows(WindowsRun& windows, const RunData& run);

// Gives the windows their share of the permutation test's shuffles (nothing when none are asked
// for); finishRunWindows completes it.
void attachRunWindows(WindowsRun& windows, PermutationOptions& options);
void finishRunWindows(WindowsRun& windows);

} // namespace zelvora
