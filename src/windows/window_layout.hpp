// Sliding windows over the sites' positions, laid out once per run: the sites each window holds
// and the windows each site lies in. The sites of a contig lie in position order, so both are
// runs of consecutive numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/run_data.hpp"

namespace zelvora {

// How windows are made: of positions, of a number of sites, or given as intervals of a BED file.
enum class WindowKind { Positions, Sites, Regions };

// Positions: windows of `size` position units, one starting every `step`: window w (from 0) of a
// contig covers positions 1 + w * step to w * step + size, both included, and no further than the
// contig's length where the VCF header gives it. Sites: `size` consecutive sites of a contig, one
// window starting every `step` sites. Regions: size and step unused.
struct WindowRule {
    std::int64_t size = 0;
    std::int64_t step = 0;
    WindowKind kind = WindowKind::Positions;
};

// The rule as --windows gives it, "SIZE:STEP" or "snps:K:STEP"; "regions" for intervals.
std::string windowRuleText(const WindowRule& rule);

// The largest size or step: a position is an int.
inline constexpr std::int64_t WINDOW_LENGTH_MAX = 2147483647;

// "SIZE" or "SIZE:STEP" (STEP then SIZE), each a whole number from 1 to WINDOW_LENGTH_MAX, or
// "snps:K" or "snps:K:STEP" (K and STEP sites, from 1). False, with the reason, for any other text.
bool parseWindowRule(const std::string& text, WindowRule& rule, std::string& reason);

// The windows that hold a site, numbered from 1 in site order (contig by contig, by start); a
// window without a site has no number. Every table is indexed from 1.
struct WindowLayout {
    WindowRule rule;
    int nWindows = 0;
    int openMax = 0;                  // the most windows one site lies in
    std::vector<int> contig;          // [w]: the contig of window w, 0 for a text input
    std::vector<std::int64_t> start;  // [w]
    std::vector<std::int64_t> end;    // [w]
    std::vector<int> firstSite;       // [w]: its sites are firstSite..lastSite
    std::vector<int> lastSite;
    std::vector<int> firstWindow;     // [s]: site s lies in windows firstWindow..+windowCount-1
    std::vector<int> windowCount;     // [s]: 0 for a position below 1 or between windows
    // [s]: of site s's windows, how many end with it (the first ones: a window that starts later
    // ends later) and how many begin with it (the last ones, the windows new at s).
    std::vector<int> closingCount;
    std::vector<int> openingCount;
    // Regions: the table's rows, one per BED line b from 1, with the window w holding its sites
    // (0 when it holds none); the windows above are those with a site.
    struct RegionRows {
        std::vector<std::string> chrom; // [b]
        std::vector<std::int64_t> start;
        std::vector<std::int64_t> end;
        std::vector<std::string> name;
        std::vector<int> window;
    } regions;
};

// The most windows a run lays out.
inline constexpr std::int64_t WINDOWS_MAX = 100000000;

// Lays out the rule's windows over the sites. False, with the reason in `fault`, when a contig's
// sites are not in position order, a contig's sites are not all together, or the windows would
// be more than WINDOWS_MAX.
bool layOutWindows(const SiteList& sites, const WindowRule& rule, WindowLayout& layout, std::string& fault);

// True when each contig's sites are together and in position order, as windows need them; else
// false with the reason, which names the option.
bool checkWindowSiteOrder(const SiteList& sites, const char* option, std::string& fault);

// The windows' runs of sites as both ends grow with w: from layout.firstSite and lastSite (set for
// windows 1..nWindows), each site's windows and counts, and openMax.
void fillSiteRuns(WindowLayout& layout, int nSites);

} // namespace zelvora
