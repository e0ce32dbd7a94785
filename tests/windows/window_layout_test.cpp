// The windows' layout: which windows hold a site, and which sites each holds, from the rule
// that window w of a contig covers 1 + w * STEP to w * STEP + SIZE, both included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "windows/window_layout.hpp"

namespace zelvora {
namespace {

// One window as a case expects it: contig, start, end, first and last site.
struct Expected {
    int contig;
    std::int64_t start, end;
    int firstSite, lastSite;
    bool operator==(const Expected&) const = default;
};

void PrintTo(const Expected& w, std::ostream* os) {
    *os << "{contig " << w.contig << ", " << w.start << "-" << w.end << ", sites " << w.firstSite << "-"
        << w.lastSite << "}";
}

struct LayoutCase {
    const char* name;
    std::vector<int> positions;
    std::vector<int> contigs; // empty: a text input's one sequence
    WindowRule rule;
    std::vector<Expected> windows;
    int openMax;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

SiteList sitesOf(const LayoutCase& c) {
    SiteList sites{};
    sites.nSites = static_cast<int>(c.positions.size());
    sizeSiteList(sites, sites.nSites);
    for (int s = 1; s <= sites.nSites; ++s) sites.sitePos[s] = c.positions[static_cast<std::size_t>(s) - 1];
    if (!c.contigs.empty()) {
        sites.contigs.name = {"", "chr1", "chr2", "chr3"};
        sites.contigs.ofSite.assign(1, 0);
        sites.contigs.ofSite.insert(sites.contigs.ofSite.end(), c.contigs.begin(), c.contigs.end());
    }
    return sites;
}

class WindowLayoutOf : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WindowLayoutOf, PlacesEverySiteInTheWindowsThatCoverIt) {
    const LayoutCase& c = GetParam();
    const SiteList sites = sitesOf(c);
    WindowLayout layout;
    std::string fault;
    ASSERT_TRUE(layOutWindows(sites, c.rule, layout, fault)) << fault;
    std::vector<Expected> got;
    for (int w = 1; w <= layout.nWindows; ++w) {
        const std::size_t at = static_cast<std::size_t>(w);
        got.push_back({layout.contig[at], layout.start[at], layout.end[at], layout.firstSite[at], layout.lastSite[at]});
    }
    EXPECT_EQ(got, c.windows);
    EXPECT_EQ(layout.openMax, c.openMax);
    // Each site's run of windows is exactly the windows whose sites include it.
    for (int s = 1; s <= sites.nSites; ++s) {
        for (int w = 1; w <= layout.nWindows; ++w) {
            const std::size_t at = static_cast<std::size_t>(w);
            const bool holds = layout.firstSite[at] <= s && s <= layout.lastSite[at];
            const int first = layout.firstWindow[static_cast<std::size_t>(s)];
            const bool listed = w >= first && w < first + layout.windowCount[static_cast<std::size_t>(s)];
            EXPECT_EQ(listed, holds) << "site " << s << ", window " << w;
            // The windows that end with the site come first among its own, those that begin with
            // it last.
            if (!listed) continue;
            const std::size_t site = static_cast<std::size_t>(s);
            EXPECT_EQ(layout.lastSite[at] == s, w < first + layout.closingCount[site]) << "site " << s << ", window " << w;
            EXPECT_EQ(layout.firstSite[at] == s, w >= first + layout.windowCount[site] - layout.openingCount[site])
                << "site " << s << ", window " << w;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, WindowLayoutOf,
    ::testing::Values(
        // Both ends of a window are in it; the next position starts the next window.
        LayoutCase{"SitesAtStartAndEnd", {1, 100, 101, 200}, {}, {100, 100},
                   {{0, 1, 100, 1, 2}, {0, 101, 200, 3, 4}}, 1},
        // Windows between the sites hold none and get no row.
        LayoutCase{"EmptyWindowsSkipped", {5, 450, 460}, {}, {100, 100},
                   {{0, 1, 100, 1, 1}, {0, 401, 500, 2, 3}}, 1},
        // Position 50 lies in [1,100] only; 75 and 100 also in [51,150]; 150 in [51,150] and [101,200].
        LayoutCase{"OverlappingSteps", {50, 75, 100, 150}, {}, {100, 50},
                   {{0, 1, 100, 1, 3}, {0, 51, 150, 2, 4}, {0, 101, 200, 4, 4}}, 2},
        // A step past the size leaves gaps: 15 and 40 lie in no window.
        LayoutCase{"StepPastSize", {3, 15, 25, 40}, {}, {10, 20},
                   {{0, 1, 10, 1, 1}, {0, 21, 30, 3, 3}}, 1},
        // A text input's position below 1 lies in no window.
        LayoutCase{"PositionsBelowOne", {-5, 0, 1}, {}, {10, 10}, {{0, 1, 10, 3, 3}}, 1},
        // Each contig has its own windows from position 1, the same positions included.
        LayoutCase{"SeveralContigs", {10, 120, 10, 20, 5}, {1, 1, 2, 2, 3}, {100, 100},
                   {{1, 1, 100, 1, 1}, {1, 101, 200, 2, 2}, {2, 1, 100, 3, 4}, {3, 1, 100, 5, 5}}, 1},
        // Sites at one position share their windows.
        LayoutCase{"SamePositionTwice", {7, 7}, {}, {5, 2}, {{0, 3, 7, 1, 2}, {0, 5, 9, 1, 2}, {0, 7, 11, 1, 2}}, 3},
        LayoutCase{"NoSites", {}, {}, {10, 5}, {}, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::vector<int> positions;
    std::vector<int> contigs;
    const char* fault;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class WindowLayoutRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WindowLayoutRefuses, SitesWindowsCannotTakeInTurn) {
    const RefusalCase& c = GetParam();
    const SiteList sites = sitesOf({c.name, c.positions, c.contigs, {}, {}, 0});
    WindowLayout layout;
    std::string fault;
    EXPECT_FALSE(layOutWindows(sites, {100, 50}, layout, fault));
    EXPECT_EQ(fault, c.fault);
}

INSTANTIATE_TEST_SUITE_P(
    OutOfOrder, WindowLayoutRefuses,
    ::testing::Values(
        RefusalCase{"TextPositionsBackwards", {10, 30, 20}, {},
                    "--windows needs the sites in position order: site 3 (position 20) follows site 2 (position 30)"},
        RefusalCase{"ContigPositionsBackwards", {10, 30, 20}, {1, 1, 1},
                    "--windows needs the sites in position order: chr1:20 follows chr1:30"},
        RefusalCase{"ContigReturns", {10, 5, 20}, {1, 2, 1},
                    "--windows needs the sites of each contig together: chr1:20 follows sites of another contig"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(WindowLayout, RefusesMoreWindowsThanARunLaysOut) {
    const SiteList sites = sitesOf({"", {1, 2000000000}, {}, {}, {}, 0});
    WindowLayout layout;
    std::string fault;
    // The second site lies in two thousand million windows of one step each.
    EXPECT_FALSE(layOutWindows(sites, {2000000000, 1}, layout, fault));
    EXPECT_NE(fault.find("more than 100000000 windows"), std::string::npos) << fault;
}

struct RuleCase {
    const char* text;
    bool valid;
    std::int64_t size, step;
};

class WindowRuleText : public ::testing::TestWithParam<RuleCase> {};

TEST_P(WindowRuleText, IsSizeWithAnOptionalStep) {
    const RuleCase& c = GetParam();
    WindowRule rule;
    std::string reason;
    ASSERT_EQ(parseWindowRule(c.text, rule, reason), c.valid) << c.text;
    if (!c.valid) {
        EXPECT_EQ(reason, std::string("\"") + c.text + "\" is not SIZE or SIZE:STEP, whole numbers from 1 to 2147483647");
        return;
    }
    EXPECT_EQ(rule.size, c.size);
    EXPECT_EQ(rule.step, c.step);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, WindowRuleText,
                         ::testing::Values(RuleCase{"100000", true, 100000, 100000}, RuleCase{"100:25", true, 100, 25},
                                           RuleCase{"10:20", true, 10, 20},
                                           RuleCase{"2147483647:1", true, 2147483647, 1}, RuleCase{"0", false, 0, 0},
                                           RuleCase{"100:0", false, 0, 0}, RuleCase{"-5", false, 0, 0},
                                           RuleCase{"100:", false, 0, 0}, RuleCase{":5", false, 0, 0},
                                           RuleCase{"1e5", false, 0, 0}, RuleCase{"10:5:2", false, 0, 0},
                                           RuleCase{"2147483648", false, 0, 0}, RuleCase{"", false, 0, 0},
                                           RuleCase{" 10", false, 0, 0}));

} // namespace
} // namespace zelvora
