// The windows' share of the shuffles, in this process: windows that straddle the blocks of sites
// get the values of one pass over all sites, and the sites' own results are those of a test
// without windows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "permutation/permutation_loop.hpp"
#include "support/first_pass.hpp"
#include "support/test_support.hpp"
#include "tables/sites_table.hpp"
#include "windows/window_layout.hpp"
#include "windows/window_shuffles.hpp"
#include "windows/window_values.hpp"

namespace zelvora {
namespace {

constexpr int SHUFFLES = 120;

struct Tested {
    PermutationSummary sites;
    PermutationSummary windows;
};

// The test with the windows of `rule` (none when empty), its blocks of `columnBytes`.
void runTest(const WindowRule* rule, std::int64_t columnBytes, int threads, Tested& out) {
    testing::FirstPass first;
    ASSERT_NO_FATAL_FAILURE(testing::runFirstPass(testing::fixturePath("generated-6-populations-20-sites.txt"), first));
    auto sites = std::make_unique<SitesTableValues>();
    collectSitesTable(*first.tables, nullptr, *sites);
    WindowLayout layout;
    WindowValues observed;
    auto windows = std::make_unique<WindowTest>();
    auto test = std::make_unique<PermutationTest>();
    test->options.nShuffles = SHUFFLES;
    test->options.threads = threads;
    test->options.columnBytes = columnBytes;
    if (rule != nullptr) {
        std::string fault;
        ASSERT_TRUE(layOutWindows(first.tables->sites, *rule, layout, fault)) << fault;
        observeWindows(layout, *sites, observed);
        attachWindowTest(layout, observed, test->options, *windows);
    }
    std::string reason;
    ::testing::internal::CaptureStdout();
    const bool ran = runPermutationTest(*test, *first.tables, first.in, first.out, {}, reason);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ran) << reason;
    out.sites = test->summary;
    if (rule != nullptr) {
        finishWindowTest(*windows);
        out.windows = windows->summary;
    }
}

// Bit for bit, NaN for NaN.
template <typename Column>
void expectSameBits(const Column& got, const Column& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof got[0]), 0) << what;
}

void expectSameSummary(const PermutationSummary& got, const PermutationSummary& want) {
    expectSameBits(got.fst95, want.fst95, "fst95");
    expectSameBits(got.fst99, want.fst99, "fst99");
    expectSameBits(got.theta95, want.theta95, "theta95");
    expectSameBits(got.theta99, want.theta99, "theta99");
    expectSameBits(got.fstP, want.fstP, "fstP");
    expectSameBits(got.thetaP, want.thetaP, "thetaP");
    expectSameBits(got.fstPExperimentwise, want.fstPExperimentwise, "fstPExperimentwise");
    expectSameBits(got.thetaPExperimentwise, want.thetaPExperimentwise, "thetaPExperimentwise");
    EXPECT_EQ(std::memcmp(&got.fstExperimentwise95, &want.fstExperimentwise95, 4 * sizeof(float)), 0);
}

// Blocks of one site (a site's columns take 8 x 121 bytes, more than these bytes allow), of a
// few (room for twelve sites' columns, fewer where more windows than that end in a block), and of
// all twenty.
TEST(WindowShuffles, StraddleBlocksAsOnePassOverTheSites) {
    const WindowRule rule{100, 25};
    Tested whole, alone;
    ASSERT_NO_FATAL_FAILURE(runTest(&rule, 64 << 20, 1, whole));
    ASSERT_NO_FATAL_FAILURE(runTest(nullptr, 64 << 20, 1, alone));
    for (const std::int64_t columnBytes : {std::int64_t{1}, std::int64_t{8 * (SHUFFLES + 1) * 4 * 3}}) {
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(std::to_string(columnBytes) + " column bytes, " + std::to_string(threads) + " threads");
            Tested blocked;
            ASSERT_NO_FATAL_FAILURE(runTest(&rule, columnBytes, threads, blocked));
            expectSameSummary(blocked.windows, whole.windows);
            expectSameSummary(blocked.sites, alone.sites);
        }
    }
    expectSameSummary(whole.sites, alone.sites);
    // The test did reach the windows: some have a p below 1.
    int tested = 0;
    for (std::size_t w = 1; w < whole.windows.thetaP.size(); ++w) tested += whole.windows.thetaP[w] < 1.0;
    EXPECT_GT(tested, 0);
}

// Windows' columns take no more than the sites' own: a block keeps its full length where few
// windows end in it, and is halved until they fit where many do (the last site ends every window
// it lies in: 2, 10, 30 of them), down to one site, whose windows must then fit.
TEST(WindowBlocks, HoldNoMoreEndingWindowsThanTheSitesColumnsAllow) {
    SiteList sites{};
    sites.nSites = 64;
    sizeSiteList(sites, sites.nSites);
    for (int s = 1; s <= 64; ++s) sites.sitePos[s] = 1000 * s;
    const std::int64_t stride = 101;
    const std::int64_t sixteenSites = 16 * stride * 8;
    struct Case {
        WindowRule rule;
        std::int64_t blockSites;
    };
    for (const Case& c : {Case{{4000, 4000}, 16}, Case{{2000, 1000}, 8}, Case{{10000, 1000}, 4},
                        Case{{30000, 1000}, 1}}) {
        WindowLayout layout;
        std::string fault;
        ASSERT_TRUE(layOutWindows(sites, c.rule, layout, fault)) << fault;
        const std::int64_t blockSites = windowBlockSites(layout, sixteenSites, stride);
        EXPECT_EQ(blockSites, c.blockSites) << c.rule.size << ":" << c.rule.step;
        // No block of more than one site ends more windows than sixteen.
        for (int first = 1; first <= 64; first += static_cast<int>(blockSites)) {
            int ending = 0;
            for (int s = first; s < first + blockSites && s <= 64; ++s) ending += layout.closingCount[static_cast<std::size_t>(s)];
            EXPECT_TRUE(ending <= 16 || blockSites == 1) << c.rule.size << ":" << c.rule.step << " from site " << first;
        }
    }
}

} // namespace
} // namespace zelvora
