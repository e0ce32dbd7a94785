// Sliding windows over the sites' positions, laid out once per run: the sites each window holds
// and the windows each site lies in. The sites of a contig lie in position order, so both are
// runs of consecutive numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/tables.hpp"

namespace zelvora {

// Windows of `size` position units, one starting every `step`: window w (from 0) of a contig
// covers positions 1 + w * step to w * step + size, both included.
struct WindowRule {
    std::int64_t size = 0;
    std::int64_t step = 0;
};

// The largest size or step: a position is an int.
inline constexpr std::int64_t WINDOW_LENGTH_MAX = 2147483647;

// "SIZE" or "SIZE:STEP" (STEP then SIZE), each a whole number from 1 to WINDOW_LENGTH_MAX.
// False, with the reason, for any other text.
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
};

// The most windows a run lays out.
inline constexpr std::int64_t WINDOWS_MAX = 100000000;

// Lays out the rule's windows over the sites. False, with the reason in `fault`, when a contig's
// sites are not in position order, a contig's sites are not all together, or the windows would
// be more than WINDOWS_MAX.
bool layOutWindows(const SiteList& sites, const WindowRule& rule, WindowLayout& layout, std::string& fault);

} // namespace zelvora
