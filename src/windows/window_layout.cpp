/*
 * Turns a window size and step into the list of windows that hold at least one site, with links
 * both ways between windows and sites. Parsing the rule comes first. Layout then makes two passes
 * over the sites: a counting pass that also refuses sites out of order, and a filling pass that
 * relies on that order. Both passes get a site's windows by the same arithmetic and must skip and
 * restart alike, or the reserved room no longer matches what is filled.
 */
#include "windows/window_layout.hpp"

#include <algorithm>
#include <charconv>

namespace zelvora {

namespace {

bool parseLength(const char* first, const char* last, std::int64_t& value) {
    // The whole text must be consumed, so "100x" fails, as does a number too large for 64 bits; a
    // minus sign parses but falls below 1.
    const std::from_chars_result read = std::from_chars(first, last, value);
    return first != last && read.ec == std::errc{} && read.ptr == last && value >= 1 && value <= WINDOW_LENGTH_MAX;
}

// The windows of a contig that hold position pos: low..high, none when low > high.
struct WindowRange {
    std::int64_t low;
    std::int64_t high;
};
WindowRange windowsAt(std::int64_t pos, const WindowRule& rule) {
    // Below 1 no window starts; the division would round towards zero, not down.
    if (pos < 1) return {1, 0};
    // Window w, from 0 on each contig, covers w * step + 1 to w * step + size. With size 100 and
    // step 50, position 120 gives high = 119 / 50 = 2 and low = (20 + 49) / 50 = 1: windows 51-150
    // and 101-200. A step above the size leaves gaps, where low comes out above high.
    const std::int64_t high = (pos - 1) / rule.step;
    const std::int64_t low = pos > rule.size ? (pos - rule.size + rule.step - 1) / rule.step : 0;
    return {low, high};
}

int contigAt(const SiteList& sites, int s) {
    return sites.contigs.ofSite.empty() ? 0 : sites.contigs.ofSite[static_cast<std::size_t>(s)];
}

std::string siteName(const SiteList& sites, int s) {
    const char* contig = contigOf(sites.contigs, s);
    const std::string position = std::to_string(sites.sitePos[s]);
    return contig != nullptr ? std::string(contig) + ":" + position : "site " + std::to_string(s) + " (position " + position + ")";
}

// The sites in the order windows need, and how many windows they make.
bool countWindows(const SiteList& sites, const WindowRule& rule, std::int64_t& count, std::string& fault) {
    std::vector<bool> contigSeen;
    std::int64_t lastHigh = -1;
    count = 0;
    for (int s = 1; s <= sites.nSites; ++s) {
        const int c = contigAt(sites, s);
        if (s == 1 || c != contigAt(sites, s - 1)) {
            if (static_cast<std::size_t>(c) >= contigSeen.size()) contigSeen.resize(static_cast<std::size_t>(c) + 1);
            if (contigSeen[static_cast<std::size_t>(c)]) {
                fault = "--windows needs the sites of each contig together: " + siteName(sites, s) +
                        " follows sites of another contig";
                return false;
            }
            contigSeen[static_cast<std::size_t>(c)] = true;
            // Window numbers restart with the contig, so none of its windows is counted yet.
            lastHigh = -1;
        } else if (sites.sitePos[s] < sites.sitePos[s - 1]) {
            fault = "--windows needs the sites in position order: " + siteName(sites, s) + " follows " +
                    siteName(sites, s - 1);
            return false;
        }
        const WindowRange range = windowsAt(sites.sitePos[s], rule);
        if (range.low > range.high) continue;
        // Only windows past the last one counted are new, so a repeated position adds none. At
        // 100:50, position 120 adds windows 1 and 2, and a following 260 adds 4 and 5; window 3
        // (151-250) holds no site and is left out.
        count += range.high - std::max(range.low, lastHigh + 1) + 1;
        lastHigh = range.high;
        if (count > WINDOWS_MAX) {
            fault = "--windows " + std::to_string(rule.size) + ":" + std::to_string(rule.step) + " makes more than " +
                    std::to_string(WINDOWS_MAX) + " windows of sites; a larger step makes fewer";
            return false;
        }
    }
    return true;
}

} // namespace

bool parseWindowRule(const std::string& text, WindowRule& rule, std::string& reason) {
    const char* const first = text.data();
    const char* const last = first + text.size();
    const char* const colon = std::find(first, last, ':');
    std::int64_t size = 0;
    std::int64_t step = 0;
    // Without a colon the step equals the size, so windows adjoin without overlap. "100:" fails on
    // its empty step.
    const bool read = parseLength(first, colon, size) && (colon == last ? (step = size, true) : parseLength(colon + 1, last, step));
    if (!read) {
        reason = "\"" + text + "\" is not SIZE or SIZE:STEP, whole numbers from 1 to " + std::to_string(WINDOW_LENGTH_MAX);
        return false;
    }
    rule = {size, step};
    return true;
}

bool layOutWindows(const SiteList& sites, const WindowRule& rule, WindowLayout& layout, std::string& fault) {
    std::int64_t count = 0;
    // Runs before the layout is touched, so a refusal leaves the caller's layout as it was.
    if (!countWindows(sites, rule, count, fault)) return false;
    layout = WindowLayout{};
    layout.rule = rule;
    const std::size_t windowSlots = static_cast<std::size_t>(count) + 1;
    layout.contig.reserve(windowSlots);
    layout.start.reserve(windowSlots);
    layout.end.reserve(windowSlots);
    layout.firstSite.reserve(windowSlots);
    layout.lastSite.reserve(windowSlots);
    // Slot 0 is a filler: windows, like sites, are numbered from 1.
    layout.contig.push_back(0);
    layout.start.push_back(0);
    layout.end.push_back(0);
    layout.firstSite.push_back(0);
    layout.lastSite.push_back(0);
    // A site in no window keeps these zeros.
    layout.firstWindow.assign(static_cast<std::size_t>(sites.nSites) + 1, 0);
    layout.windowCount.assign(static_cast<std::size_t>(sites.nSites) + 1, 0);
    layout.closingCount.assign(static_cast<std::size_t>(sites.nSites) + 1, 0);
    layout.openingCount.assign(static_cast<std::size_t>(sites.nSites) + 1, 0);
    std::int64_t lastHigh = -1;
    for (int s = 1; s <= sites.nSites; ++s) {
        const int c = contigAt(sites, s);
        if (s == 1 || c != contigAt(sites, s - 1)) lastHigh = -1;
        const WindowRange range = windowsAt(sites.sitePos[s], rule);
        if (range.low > range.high) continue;
        // The windows this site is the first of; those before them hold sites before it.
        const std::int64_t firstNew = std::max(range.low, lastHigh + 1);
        layout.openingCount[static_cast<std::size_t>(s)] = static_cast<int>(std::max<std::int64_t>(0, range.high - firstNew + 1));
        for (std::int64_t w = firstNew; w <= range.high; ++w) {
            layout.contig.push_back(c);
            layout.start.push_back(1 + w * rule.step);
            layout.end.push_back(w * rule.step + rule.size);
            layout.firstSite.push_back(s);
            layout.lastSite.push_back(s);
            ++layout.nWindows;
        }
        lastHigh = range.high;
        const int windows = static_cast<int>(range.high - range.low + 1);
        // A site's windows are always the latest laid out: any older one reaching this site also
        // holds the site before it, so they are consecutive.
        const int first = layout.nWindows - windows + 1;
        layout.firstWindow[static_cast<std::size_t>(s)] = first;
        layout.windowCount[static_cast<std::size_t>(s)] = windows;
        // Later sites overwrite this, which leaves each window's last site once the loop ends.
        for (int w = first; w <= layout.nWindows; ++w) layout.lastSite[static_cast<std::size_t>(w)] = s;
        layout.openMax = std::max(layout.openMax, windows);
    }
    // Has to wait until every site is placed, since lastSite is provisional before then.
    for (int w = 1; w <= layout.nWindows; ++w) ++layout.closingCount[static_cast<std::size_t>(layout.lastSite[static_cast<std::size_t>(w)])];
    return true;
}

} // namespace zelvora
