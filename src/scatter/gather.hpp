// The gather of a split run: the partials checked to be one whole set, then made one run's
// tables and test results again, as the run over all sites would have them.
#pragma once

#include <string>
#include <vector>

#include "fstats/block_jackknife.hpp"
#include "fstats/site_pass.hpp"
#include "base/run_data.hpp"
#include "pairs/pair_values.hpp"
#include "permutation/permutation_summary.hpp"
#include "scatter/part_windows.hpp"
#include "scatter/partial_format.hpp"
#include "windows/window_layout.hpp"

namespace zelvora {

// Checks that partials[f] (read from names[f]) are the parts 1..N of one split, each once: the
// same input, options and N, each holding its own block. Fills byPart[k] with the index f of
// part k. False when they are not: every reason on the console, each naming the partial.
bool checkPartSet(const std::vector<Partial>& partials, const std::vector<std::string>& names, std::vector<int>& byPart);

// One run again, from a checked set.
struct GatheredRun {
    RunData tables;          // the frame and sites; no genotypes: the counts stand in for them
    std::vector<int> counts;   // the parts' allele counts: [(s * (nPop + 1) + p) * ALLELE_CELL + slot]
    std::string preamble; // the report's text before the F-statistics
    bool permutation = false;
    int nShuffles = 0;
    PermutationSummary summary; // per site; the experimentwise results once gatherExperimentwise ran
    std::vector<float> maxFst;  // [n]: shuffle n's largest value over all sites
    std::vector<float> maxTheta;
    long long testSeconds = 0;  // the longest part's test
    // The windows, when the parts were asked for them: their rule and count, each part's own
    // windows, and with the test per window its points and p-values, per shuffle the maxima.
    bool windows = false;
    std::string windowRule; // as windowRuleText gives it
    int minSites = 0;
    BedIntervals regions;   // a rule of regions: the intervals
    int nWindows = 0;
    std::vector<WindowRange> windowsOfPart; // [k]
    std::vector<SiteBlock> blockOfPart;     // [k]: its sites in the run, as gathered
    PermutationSummary windowSummary;       // the experimentwise results once windowExperimentwise ran
    std::vector<float> windowMaxFst;        // [n]: shuffle n's largest window value
    std::vector<float> windowMaxTheta;
    // The pairs of populations, when the parts were asked for them.
    bool pairs = false;
    PairsResults pairResults;
    JackknifeRule jackknife; // the standard errors' blocks the parts were run with
    std::string options;     // the parts' options line
};

// The gather one part at a time, so that only one part's counts are held beside the run's tables:
// startGather sizes the run from part 1 of a checked set, read whole (its preamble is the
// report's), gatherPart copies each part's block and results in, in part order.
void startGather(const Partial& first, GatheredRun& run);
void gatherPart(const Partial& partial, GatheredRun& run);

// Whether every count and table of a partial read whole is within what startGather sized the run
// to (the populations, sites, contigs, shuffles, windows and pairs): what gatherPart may copy.
bool fitsGatheredRun(const Partial& partial, const GatheredRun& run);

// With the test, the first site of a part copied in (as 0, 1, ... of its block) whose counts of
// shuffles are -1 where its observed value, worked out from its counts as the report pass works it
// out, is defined, or the other way round: what no part writes. -1 when there is none.
int firstSiteTestedAmiss(const Partial& partial, const GatheredRun& run);

// The same for partials held together (partials[byPart[k]] is part k).
void gatherRun(const std::vector<Partial>& partials, const std::vector<int>& byPart, GatheredRun& run);

// Site s of the gathered counts, as the run's genotypes give it: the same frequencies, heterozygote
// and scored counts, and the same pooled counts for the sites table.
void gatheredSiteData(const GatheredRun& run, int s, SiteData& data);

// The gathered counts as the source of the report pass and the tables (run must outlive it).
SiteSource gatheredSource(const GatheredRun& run);

// The experimentwise results from the merged maxima and the observed values of the report pass
// (run.tables.observed).
void gatherExperimentwise(GatheredRun& run);

// Whether the windows laid out over the gathered sites are those the parts tested: as many, each
// part's own those whose first site is in its block.
bool windowsOfTheParts(const GatheredRun& run, const WindowLayout& layout);

} // namespace zelvora
