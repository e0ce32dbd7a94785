/*
 * Carries a run's windows from the request to the finished test, all in one WindowsRun. The
 * regions file, if there is one, is read first, then the windows are laid out over the sites,
 * given their observed values, and attached to the permutation test, which is finished after the
 * shuffles. The asked flag, set at layout, turns the later steps into no-ops for a run without
 * windows.
 */
#include "run/detail/windows_run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/console.hpp"
#include "base/exit_status.hpp"
#include "tables/sites_table.hpp"
#include "windows/window_hudson.hpp"
#include "windows/window_jackknife.hpp"

namespace zelvora {

// An empty path is no request and succeeds. The probe only tells a file that cannot be opened from
// a malformed one; readBedFile then takes the path afresh.
Failure readRunRegions(WindowsRun& windows, const std::string& regionsPath) {
    if (regionsPath.empty()) return {};
    // A BED file that cannot be opened is a file not found, as an input or a map is, not a
    // malformed one: status 1 and the system's reason.
    if (std::FILE* probe = std::fopen(regionsPath.c_str(), "r"))
        std::fclose(probe);
    else
        return fileNotMade(regionsPath, "opened", errno);
    std::string fault;
    if (readBedFile(regionsPath, windows.regions, fault)) return {};
    return {EXIT_BAD_INPUT, fault};
}

// Needs windows.regions already read. Intervals on contigs without data are no failure: they stay
// as rows without sites.
Failure layOutRunRegions(WindowsRun& windows, const std::string& path, const SiteList& sites) {
    std::string fault, missingNames;
    int missing = 0;
    if (!layOutRegionWindows(sites, windows.regions, windows.layout, missing, missingNames, fault))
        return {EXIT_BAD_INPUT, fault};
    // A part that reads only its share lacks the other parts' contigs as a matter of course, so it
    // says nothing. The ellipsis appears from the fourth missing interval on.
    if (missing > 0 && !windows.sharesSites)
        consoleMessage("%d of the %d intervals of %s lie on contigs the data lack (%s%s): their rows hold no site",
                       missing, windows.regions.count(), path.c_str(), missingNames.c_str(),
                       missing > 3 ? ", ..." : "");
    return {};
}

// A regions file takes precedence over a window rule, which is then not even parsed.
Failure layOutRunWindows(WindowsRun& windows, const WindowRequest& request, const SiteList& sites) {
    if (!windowsAsked(request)) return {};
    windows.asked = true;
    windows.minSites = request.minSites;
    std::string fault;
    if (!request.regionsPath.empty()) return layOutRunRegions(windows, request.regionsPath, sites);
    WindowRule rule;
    // The second call runs only if the rule parsed, so fault holds the message of whichever step
    // failed.
    if (!parseWindowRule(request.rule, rule, fault) || !layOutWindows(sites, rule, windows.layout, fault))
        return {EXIT_BAD_INPUT, fault};
    return {};
}

void observeRunWindows(WindowsRun& windows, const RunData& run, const JackknifeRule& jackknife,
                       const HudsonSites& hudson, bool hudsonAsked) {
    if (!windows.asked) return;
    // The windows are made of the sites table's own values, so that they add up from its columns.
    SitesTableValues sitesValues;
    collectSitesTable(run, nullptr, sitesValues);
    // Comes first: the jackknife and Hudson steps add to the windows.values it fills.
    observeWindows(windows.layout, sitesValues, windows.values, windows.minSites);
    if (jackknifeAsked(jackknife)) jackknifeWindows(windows.layout, sitesValues, jackknife, windows.values);
    if (hudsonAsked) hudsonWindows(windows.layout, hudson.num, hudson.den, windows.values);
}

// As observeRunWindows, but without the jackknife and Hudson values.
void observePartWindows(WindowsRun& windows, const RunData& run) {
    if (!windows.asked) return;
    // The part's silent pass has left the sites' components in run.summaries.
    SitesTableValues sitesValues;
    collectSitesTable(run, nullptr, sitesValues);
    observeWindows(windows.layout, sitesValues, windows.values, windows.minSites);
}

void attachRunWindows(WindowsRun& windows, PermutationOptions& options) {
    // Cleared before the early return, so finishRunWindows cannot finish a test left from an
    // earlier use.
    windows.testAttached = false;
    if (!windows.asked) return;
    attachChainedTest(windows.layout, windows.values, options, windows.test);
    windows.testAttached = true;
}

// Call after the shuffles have run with the options given to attachRunWindows.
void finishRunWindows(WindowsRun& windows) {
    if (windows.testAttached) finishChainedTest(windows.test, windows.values, true);
}

} // namespace zelvora
