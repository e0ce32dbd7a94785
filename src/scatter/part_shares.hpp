// Parts that each read only their share of the input (a range of its records): their shares
// checked to tile the input, then their sites placed in the whole run, numbered on from the parts
// before them, and their contigs made one list, as the single run met them.
#pragma once

#include <string>
#include <vector>

#include "scatter/gather.hpp"
#include "scatter/partial_format.hpp"

namespace zelvora {

// Whether the shares of a set of parts (partials[byPart[k]] is part k) tile the input: part 1
// from its start, each part from where the one before it ends, part N to its end. False, the
// reason on the console naming the partials, when they do not.
bool sharesTile(const std::vector<Partial>& partials, const std::vector<std::string>& names,
                const std::vector<int>& byPart);

// Where each part's sites and contigs lie in the whole run.
struct SharePlacement {
    int nSites = 0;                           // of the whole run
    std::vector<int> sitesBefore;             // [k]: the sites of the parts before part k
    int nWindows = 0;                         // of the whole run, when the parts hold windows
    std::vector<int> windowsBefore;           // [k]: the windows of the parts before part k
    std::vector<std::vector<int>> contigOf;   // [k][c]: the run's contig of part k's contig c
    std::vector<std::string> contigName;      // [c] from 1, in the order the parts met them
    std::vector<long long> contigLength;      // [c]
    std::string title;                        // the run's, with its line feed (set by the caller)
};

// The placement of a checked set of parts that read their shares. A run of more sites than a run
// counts (INT_MAX) leaves nSites at -1.
void placeShares(const std::vector<Partial>& partials, const std::vector<int>& byPart, SharePlacement& placement);

// "chr7", or "K contigs": what the title of a VCF run names of the whole data set.
std::string contigsInTitle(const SharePlacement& placement);

// A partial of the set (its header, or the whole of it) made one of the whole run: its block of
// sites numbered on, its contigs the run's, the run's title.
void placePart(Partial& partial, const SharePlacement& placement);

// True when no site of the gathered run has a scored individual: the single run refuses such
// data ("every call ... is missing"), which parts that each read a share cannot tell alone.
bool noCallScored(const GatheredRun& run);

} // namespace zelvora
