/*
 * Reads a window rule and lays its windows over the sites, so that each window knows its run of
 * sites and each site its run of windows. layOutWindows passes rules of site counts to
 * layOutSiteWindows; for positions it checks the site order, counts the windows, then walks the
 * sites, numbering a window when its first site appears. The count and the walk must step alike,
 * since the count sizes the tables and enforces WINDOWS_MAX before int window numbers are given.
 * fillSiteRuns instead derives the per-site tables from window runs already set.
 */
#include "windows/window_layout.hpp"

#include <algorithm>
#include <charconv>

#include "windows/detail/snp_windows.hpp"

namespace zelvora {

namespace {

// The number must fill first..last: the pointer test rejects trailing text as in 100x, and a
// number too large for the type fails by its error code. value may have been written even when
// this returns false.
bool parseLength(const char* first, const char* last, std::int64_t& value) {
    const std::from_chars_result read = std::from_chars(first, last, value);
    return first != last && read.ec == std::errc{} && read.ptr == last && value >= 1 && value <= WINDOW_LENGTH_MAX;
}

// The windows of a contig that hold position pos: low..high, none when low > high.
struct WindowRange {
    std::int64_t low;
    std::int64_t high;
};
// Needs rule.step of at least 1, as it divides by it; parseWindowRule accepts nothing lower.
WindowRange windowsAt(std::int64_t pos, const WindowRule& rule) {
    // Below 1 no window starts; the division would round towards zero, not down.
    if (pos < 1) return {1, 0};
    const std::int64_t high = (pos - 1) / rule.step;
    // Rounded up, to the first window whose end reaches pos. With size 100 and step 50, position
    // 120 gives high = 119 / 50 = 2 and low = 69 / 50 = 1: windows 51..150 and 101..200. With size
    // 10 and step 50, position 30 gives low 1 and high 0, the gap between windows.
    const std::int64_t low = pos > rule.size ? (pos - rule.size + rule.step - 1) / rule.step : 0;
    return {low, high};
}

// With ofSite empty the whole input counts as contig 0.
int contigAt(const SiteList& sites, int s) {
    return sites.contigs.ofSite.empty() ? 0 : sites.contigs.ofSite[static_cast<std::size_t>(s)];
}

// Where each contig's windows end: at the length the VCF header gives, or at its last site where
// sites lie past that length (a header at odds with its records loses no site); 0 where the
// header gives none, and for a text input.
std::vector<long long> contigEnds(const SiteList& sites) {
    std::vector<long long> ends = sites.contigs.length;
    for (int s = 1; s <= sites.nSites; ++s) {
        const std::size_t c = static_cast<std::size_t>(contigAt(sites, s));
        if (c < ends.size() && ends[c] > 0) ends[c] = std::max<long long>(ends[c], sites.sitePos[s]);
    }
    return ends;
}

std::string siteName(const SiteList& sites, int s) {
    const char* contig = contigOf(sites.contigs, s);
    const std::string position = std::to_string(sites.sitePos[s]);
    return contig != nullptr ? std::string(contig) + ":" + position : "site " + std::to_string(s) + " (position " + position + ")";
}

// How many windows the sites make (in the order checkWindowSiteOrder asks for).
bool countWindows(const SiteList& sites, const WindowRule& rule, std::int64_t& count, std::string& fault) {
    // The last window index counted on the current contig, -1 before the first, as indices start
    // again from 0 on each contig.
    std::int64_t lastHigh = -1;
    count = 0;
    for (int s = 1; s <= sites.nSites; ++s) {
        if (s == 1 || contigAt(sites, s) != contigAt(sites, s - 1)) lastHigh = -1;
        const WindowRange range = windowsAt(sites.sitePos[s], rule);
        if (range.low > range.high) continue;
        // Windows up to lastHigh were counted at an earlier site. With size 100 and step 50,
        // positions 120 and 160 lie in windows 1..2 and 2..3: the first adds 2, the second 3 -
        // max(2, 3) + 1 = 1. Position order keeps high from falling below lastHigh, so the term is
        // never negative.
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

// contigSeen marks each contig when its run starts, so coming back to a marked one means its sites
// are split: contigs 0, 0, 1, 0 fail at the fourth site. Equal positions pass.
bool checkWindowSiteOrder(const SiteList& sites, const char* option, std::string& fault) {
    std::vector<bool> contigSeen;
    for (int s = 1; s <= sites.nSites; ++s) {
        const int c = contigAt(sites, s);
        if (s == 1 || c != contigAt(sites, s - 1)) {
            if (static_cast<std::size_t>(c) >= contigSeen.size()) contigSeen.resize(static_cast<std::size_t>(c) + 1);
            if (contigSeen[static_cast<std::size_t>(c)]) {
                fault = std::string(option) + " needs the sites of each contig together: " + siteName(sites, s) +
                        " follows sites of another contig";
                return false;
            }
            contigSeen[static_cast<std::size_t>(c)] = true;
        } else if (sites.sitePos[s] < sites.sitePos[s - 1]) {
            fault = std::string(option) + " needs the sites in position order: " + siteName(sites, s) + " follows " +
                    siteName(sites, s - 1);
            return false;
        }
    }
    return true;
}

std::string windowRuleText(const WindowRule& rule) {
    switch (rule.kind) {
    case WindowKind::Sites: return "snps:" + std::to_string(rule.size) + ":" + std::to_string(rule.step);
    case WindowKind::Regions: return "regions";
    case WindowKind::Positions: break;
    }
    // The step is written even when it was left out of the option: 500 becomes 500:500.
    return std::to_string(rule.size) + ":" + std::to_string(rule.step);
}

bool parseWindowRule(const std::string& text, WindowRule& rule, std::string& reason) {
    static constexpr char SITES_PREFIX[] = "snps:";
    const bool ofSites = text.rfind(SITES_PREFIX, 0) == 0;
    // sizeof counts the terminating NUL, hence the 1 taken off.
    const char* const first = text.data() + (ofSites ? sizeof SITES_PREFIX - 1 : 0);
    const char* const last = text.data() + text.size();
    const char* const colon = std::find(first, last, ':');
    std::int64_t size = 0;
    std::int64_t step = 0;
    // Without a colon the step equals the size, so windows adjoin without overlap. "100:" fails on
    // its empty second part, and "100:50:10" because the second number must run to the end of the
    // text.
    const bool read = parseLength(first, colon, size) && (colon == last ? (step = size, true) : parseLength(colon + 1, last, step));
    if (!read) {
        reason = ofSites ? "\"" + text + "\" is not snps:K or snps:K:STEP, whole numbers of sites from 1 to " +
                               std::to_string(WINDOW_LENGTH_MAX)
                         : "\"" + text + "\" is not SIZE or SIZE:STEP, whole numbers from 1 to " +
                               std::to_string(WINDOW_LENGTH_MAX);
        return false;
    }
    rule = {size, step, ofSites ? WindowKind::Sites : WindowKind::Positions};
    return true;
}

bool layOutWindows(const SiteList& sites, const WindowRule& rule, WindowLayout& layout, std::string& fault) {
    if (rule.kind == WindowKind::Sites) return layOutSiteWindows(sites, rule, layout, fault);
    std::int64_t count = 0;
    if (!checkWindowSiteOrder(sites, "--windows", fault) || !countWindows(sites, rule, count, fault)) return false;
    // Reset after both checks, so a position rule that fails leaves the caller's layout as it was.
    layout = WindowLayout{};
    layout.rule = rule;
    const std::vector<long long> ends = contigEnds(sites);
    const std::size_t windowSlots = static_cast<std::size_t>(count) + 1;
    layout.contig.reserve(windowSlots);
    layout.start.reserve(windowSlots);
    layout.end.reserve(windowSlots);
    layout.firstSite.reserve(windowSlots);
    layout.lastSite.reserve(windowSlots);
    // Slot 0 is a placeholder that makes window w sit at index w.
    layout.contig.push_back(0);
    layout.start.push_back(0);
    layout.end.push_back(0);
    layout.firstSite.push_back(0);
    layout.lastSite.push_back(0);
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
        const long long length = static_cast<std::size_t>(c) < ends.size() ? ends[static_cast<std::size_t>(c)] : 0;
        // The windows this site is the first of; those before them hold sites before it.
        const std::int64_t firstNew = std::max(range.low, lastHigh + 1);
        layout.openingCount[static_cast<std::size_t>(s)] = static_cast<int>(std::max<std::int64_t>(0, range.high - firstNew + 1));
        for (std::int64_t w = firstNew; w <= range.high; ++w) {
            layout.contig.push_back(c);
            layout.start.push_back(1 + w * rule.step);
            const std::int64_t end = w * rule.step + rule.size;
            // A known contig length cuts the end: window 51..150 on a contig of 130 ends at 130.
            layout.end.push_back(length > 0 ? std::min<std::int64_t>(end, length) : end);
            layout.firstSite.push_back(s);
            layout.lastSite.push_back(s);
            ++layout.nWindows;
        }
        lastHigh = range.high;
        const int windows = static_cast<int>(range.high - range.low + 1);
        // Windows are numbered in order and the site's highest is the newest, so its windows are
        // the last ones numbered. After positions 120 and 160 above, nWindows is 3 and the second
        // site has 2 windows: first = 3 - 2 + 1 = 2.
        const int first = layout.nWindows - windows + 1;
        layout.firstWindow[static_cast<std::size_t>(s)] = first;
        layout.windowCount[static_cast<std::size_t>(s)] = windows;
        // Each later site of a window overwrites this, leaving the window's true last site.
        for (int w = first; w <= layout.nWindows; ++w) layout.lastSite[static_cast<std::size_t>(w)] = s;
        layout.openMax = std::max(layout.openMax, windows);
    }
    // Counted after the walk, because lastSite can move until the last site is done.
    for (int w = 1; w <= layout.nWindows; ++w) ++layout.closingCount[static_cast<std::size_t>(layout.lastSite[static_cast<std::size_t>(w)])];
    return true;
}

// Needs firstSite and lastSite never to decrease with w. Both window pointers then move forward
// only, and the work grows with sites plus windows rather than their product.
void fillSiteRuns(WindowLayout& layout, int nSites) {
    const std::size_t siteSlots = static_cast<std::size_t>(nSites) + 1;
    layout.firstWindow.assign(siteSlots, 0);
    layout.windowCount.assign(siteSlots, 0);
    layout.closingCount.assign(siteSlots, 0);
    layout.openingCount.assign(siteSlots, 0);
    layout.openMax = 0;
    // Both ends grow with w: the windows of site s are those from the first not ended before s
    // to the last begun by s.
    int firstOpen = 1, lastBegun = 0;
    for (int s = 1; s <= nSites; ++s) {
        while (lastBegun < layout.nWindows && layout.firstSite[static_cast<std::size_t>(lastBegun + 1)] <= s) {
            ++lastBegun;
            ++layout.openingCount[static_cast<std::size_t>(s)];
        }
        while (firstOpen <= lastBegun && layout.lastSite[static_cast<std::size_t>(firstOpen)] < s) ++firstOpen;
        const int windows = lastBegun - firstOpen + 1;
        // Zero when each window begun has already ended. For windows of sites 1..3, 2..4 and 6..7,
        // site 3 gets windows 1..2, site 4 window 2, and site 5 has firstOpen 3 and lastBegun 2,
        // so its entries stay 0.
        if (windows <= 0) continue;
        layout.firstWindow[static_cast<std::size_t>(s)] = firstOpen;
        layout.windowCount[static_cast<std::size_t>(s)] = windows;
        layout.openMax = std::max(layout.openMax, windows);
    }
    for (int w = 1; w <= layout.nWindows; ++w) ++layout.closingCount[static_cast<std::size_t>(layout.lastSite[static_cast<std::size_t>(w)])];
}

} // namespace zelvora
