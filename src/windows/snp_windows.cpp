/*
 * Walks the sites one contig run at a time and cuts each run into windows of rule.size sites, so
 * no window spans two contigs. The site order is checked first, and the number of windows is
 * limited over all contigs together.
 */
#include "windows/detail/snp_windows.hpp"

#include <algorithm>
#include <cstdint>

namespace zelvora {

namespace {

// Without contigs each site is on contig 0, so the whole input is one run.
int contigAt(const SiteList& sites, int s) {
    return sites.contigs.ofSite.empty() ? 0 : sites.contigs.ofSite[static_cast<std::size_t>(s)];
}

// The last site of the contig run that starts at site `first`.
int runEnd(const SiteList& sites, int first) {
    int last = first;
    while (last < sites.nSites && contigAt(sites, last + 1) == contigAt(sites, first)) ++last;
    return last;
}

void addWindow(const SiteList& sites, int c, int first, int last, WindowLayout& layout) {
    layout.contig.push_back(c);
    layout.start.push_back(sites.sitePos[first]);
    layout.end.push_back(sites.sitePos[last]);
    layout.firstSite.push_back(first);
    layout.lastSite.push_back(last);
    ++layout.nWindows;
}

} // namespace

bool layOutSiteWindows(const SiteList& sites, const WindowRule& rule, WindowLayout& layout, std::string& fault) {
    layout = WindowLayout{};
    layout.rule = rule;
    // Slot 0 is a filler: windows are numbered from 1.
    for (std::vector<std::int64_t>* bounds : {&layout.start, &layout.end}) bounds->push_back(0);
    for (std::vector<int>* slot : {&layout.contig, &layout.firstSite, &layout.lastSite}) slot->push_back(0);
    if (!checkWindowSiteOrder(sites, "--windows", fault)) return false;
    std::int64_t count = 0;
    for (int first = 1; first <= sites.nSites;) {
        const int c = contigAt(sites, first);
        const int last = runEnd(sites, first);
        // The windows of the run: every step sites, until one reaches its last site.
        for (std::int64_t from = first;; from += rule.step) {
            // Worked out in 64 bits and cut to the run's last site before it becomes an int. With
            // 7 sites, size 4 and step 2, the windows are 1-4, 3-6 and 5-7.
            const int to = static_cast<int>(std::min<std::int64_t>(from + rule.size - 1, last));
            if (++count > WINDOWS_MAX) {
                fault = "--windows " + windowRuleText(rule) + " makes more than " + std::to_string(WINDOWS_MAX) +
                        " windows; a larger step makes fewer";
                return false;
            }
            addWindow(sites, c, static_cast<int>(from), to, layout);
            // The second test matters when the step is larger than the size: with 7 sites, size 2
            // and step 10, window 1-2 is followed by a start at 11, past the run.
            if (to == last || from + rule.step > last) break;
        }
        first = last + 1;
    }
    fillSiteRuns(layout, sites.nSites);
    return true;
}

} // namespace zelvora
