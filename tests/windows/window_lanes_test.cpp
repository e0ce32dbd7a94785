// Windows from the sites' fast values: each window's shuffle values are summed from the lanes'
// values within their bounds and kept only where that gives the formulas' own stored values and
// maxima; elsewhere the window's sums are made again from the formulas. Checked against the
// formulas' path bit for bit (points, p-values, thresholds, every shuffle's maxima), on data whose
// values sit near rounding boundaries, on 2 to 200 populations, with several alleles and with
// sites nine tenths missing, in blocks that windows straddle, on one thread and three; and the
// window guard's own decisions against the formulas' values at its edges.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "permutation/permutation_engine.hpp"
#include "permutation/result_format.hpp"
#include "windows/detail/window_guard.hpp"
#include "windows/detail/window_lanes.hpp"
#include "windows/window_layout.hpp"
#include "windows/window_shuffles.hpp"
#include "windows/window_values.hpp"

namespace zelvora {
namespace {

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

struct WindowCase {
    const char* name;
    int nIndividuals;
    int nPop;
    int nSites;
    const char* letters;    // drawn at every site from a prefix of at least two letters
    int mostlyMissingEvery; // every such site is 90% missing (0: none)
    int nShuffles;
    WindowRule rule; // over positions 1000, 2000, ... (site s at 1000 s)
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

// Each population's own chance of each letter, so that the values spread as a scan's do.
void makeInput(const WindowCase& c, PermutationTest& test) {
    std::mt19937 random(11);
    std::vector<std::uint16_t> labels;
    std::vector<std::string> genotypes(static_cast<std::size_t>(c.nIndividuals));
    const std::string letters = c.letters;
    for (int i = 0; i < c.nIndividuals; ++i)
        labels.push_back(static_cast<std::uint16_t>(1 + i * c.nPop / c.nIndividuals));
    for (int s = 1; s <= c.nSites; ++s) {
        const std::size_t used = 2 + static_cast<std::size_t>(s) % (letters.size() - 1);
        const bool mostlyMissing = c.mostlyMissingEvery > 0 && s % c.mostlyMissingEvery == 0;
        std::vector<double> share(static_cast<std::size_t>(c.nPop) + 1);
        for (double& x : share) x = 0.02 + 0.96 * std::uniform_real_distribution<double>(0, 1)(random);
        for (int i = 0; i < c.nIndividuals; ++i) {
            const double u = std::uniform_real_distribution<double>(0, 1)(random);
            const std::size_t k = u < share[labels[static_cast<std::size_t>(i)]]
                                      ? 0
                                      : 1 + static_cast<std::size_t>(random() % (used - 1));
            char ch = letters[k];
            if (mostlyMissing && random() % 10 != 0) ch = '.';
            genotypes[static_cast<std::size_t>(i)] += ch;
        }
    }
    shuffleInputOf(c.nPop, labels, genotypes, c.nSites, test.input);
}

// The windows of the rule; every seventh site gives neither value, the others both.
void makeWindows(const WindowCase& c, WindowLayout& layout, WindowValues& observed) {
    SiteList sites{};
    sites.nSites = c.nSites;
    sizeSiteList(sites, c.nSites);
    for (int s = 1; s <= c.nSites; ++s) sites.sitePos[s] = 1000 * s;
    std::string fault;
    ASSERT_TRUE(layOutWindows(sites, c.rule, layout, fault)) << fault;
    observed.nWindows = layout.nWindows;
    observed.siteGives.assign(static_cast<std::size_t>(c.nSites) + 1, 0);
    for (int s = 1; s <= c.nSites; ++s)
        observed.siteGives[static_cast<std::size_t>(s)] = s % 7 == 0 ? 0 : SITE_GIVES_THETA | SITE_GIVES_FST;
    const std::size_t slots = static_cast<std::size_t>(layout.nWindows) + 1;
    observed.nSites.assign(slots, 0);
    observed.nFstSites.assign(slots, 0);
    sizeSlots(observed.theta, layout.nWindows);
    sizeSlots(observed.fstW, layout.nWindows);
    for (int w = 1; w <= layout.nWindows; ++w) {
        int giving = 0;
        for (int s = layout.firstSite[static_cast<std::size_t>(w)]; s <= layout.lastSite[static_cast<std::size_t>(w)];
             ++s)
            giving += observed.siteGives[static_cast<std::size_t>(s)] != 0;
        observed.nSites[static_cast<std::size_t>(w)] = observed.nFstSites[static_cast<std::size_t>(w)] = giving;
        observed.theta[w] = 0.01 * (w % 6) - 0.01;
        observed.fstW[w] = 0.015 * (w % 5);
    }
}

struct Outcome {
    PermutationSummary sites;
    PermutationSummary windows;
    std::vector<float> maxFst, maxTheta; // the windows'
    std::int64_t siteGuardTaken = 0, windowGuardTaken = 0;
};

void runWindows(const WindowCase& c, bool reference, int threads, std::int64_t columnBytes, Outcome& out) {
    PermutationTest test;
    test.options.nShuffles = c.nShuffles;
    test.options.referenceKernel = reference;
    test.options.threads = threads;
    test.options.columnBytes = columnBytes;
    makeInput(c, test);
    WindowLayout layout;
    WindowValues observed;
    ASSERT_NO_FATAL_FAILURE(makeWindows(c, layout, observed));
    WindowTest windows;
    attachWindowTest(layout, observed, test.options, windows);
    SiteValues obsFst, obsTheta;
    sizeSlots(obsFst, c.nSites);
    sizeSlots(obsTheta, c.nSites);
    for (int s = 1; s <= c.nSites; ++s) {
        obsFst[s] = 0.004 * (s % 9);
        obsTheta[s] = 0.003 * (s % 11) - 0.01;
    }
    runShuffles(test, obsFst, obsTheta, {});
    out.maxFst = windows.maxFst; // finishing sorts them
    out.maxTheta = windows.maxTheta;
    finishWindowTest(windows);
    out.sites = test.summary;
    out.windows = windows.summary;
    out.siteGuardTaken = test.guardTaken;
    out.windowGuardTaken = windows.guardTaken;
}

template <typename Column> void expectSameBits(const Column& got, const Column& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof got[i]), 0)
            << what << " [" << i << "]: " << got[i] << " against " << want[i];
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

class WindowLanes : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowLanes, GiveTheFormulasWindowsBitForBit) {
    const WindowCase c = GetParam();
    Outcome want;
    ASSERT_NO_FATAL_FAILURE(runWindows(c, true, 1, 64 << 20, want));
    // Blocks of the whole input and blocks of a few sites (windows carried from block to block).
    const std::int64_t fewSites = 5 * (c.nShuffles + 16) * 8;
    std::int64_t guardTaken = 0;
    for (const std::int64_t columnBytes : {std::int64_t{64 << 20}, fewSites}) {
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(std::to_string(columnBytes) + " column bytes, " + std::to_string(threads) + " threads");
            Outcome got;
            ASSERT_NO_FATAL_FAILURE(runWindows(c, false, threads, columnBytes, got));
            ASSERT_NO_FATAL_FAILURE(expectSameSummary(got.windows, want.windows));
            ASSERT_NO_FATAL_FAILURE(expectSameSummary(got.sites, want.sites));
            ASSERT_NO_FATAL_FAILURE(expectSameBits(got.maxFst, want.maxFst, "window maxFst"));
            ASSERT_NO_FATAL_FAILURE(expectSameBits(got.maxTheta, want.maxTheta, "window maxTheta"));
            guardTaken += got.windowGuardTaken;
        }
    }
    // The guard decides nearly every window of a realistic size; with two individuals a
    // population every value lies on a boundary and it must fire.
    if (std::string(c.name) == "tiny_populations") {
        EXPECT_GT(guardTaken, 0);
    }
    int tested = 0;
    for (std::size_t w = 1; w < want.windows.thetaP.size(); ++w) tested += want.windows.thetaP[w] < 1.0;
    EXPECT_GT(tested, 0) << "the windows were tested";
}

INSTANTIATE_TEST_SUITE_P(Data, WindowLanes,
                         ::testing::Values(
                             // SNPs with missing calls, overlapping windows of 5 sites every 2.
                             WindowCase{"snps_2_populations", 40, 2, 60, "ACM.", 0, 60, {5000, 2000}},
                             WindowCase{"snps_10_populations", 200, 10, 80, "ACM.", 6, 60, {5000, 2000}},
                             WindowCase{"snps_64_populations", 256, 64, 40, "ACM.", 0, 30, {8000, 3000}},
                             WindowCase{"snps_200_populations", 600, 200, 24, "ACM.", 0, 20, {6000, 6000}},
                             // Several alleles at most sites (the formulas' path) between two-allele ones.
                             WindowCase{"multi_allelic", 120, 5, 60, "ACGTRY.", 0, 50, {4000, 1000}},
                             WindowCase{"missing_heavy", 150, 6, 60, "AGR.", 2, 60, {3000, 3000}},
                             // Two individals a population: values on the boundaries, windows of one and two sites.
                             WindowCase{"tiny_populations", 12, 6, 40, "AC", 0, 80, {2000, 1000}},
                             // One window over every site: the widest sums.
                             WindowCase{"one_window", 160, 8, 70, "ACM.", 0, 50, {100000, 100000}}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// The guard's edges: a window whose sums put its theta or Fst(w) on a six-decimal tie, or within
// reach of the line thetaOfSums calls zero, is not decided; one clear of them keeps the
// formulas' stored values and maxima for any sums within the bounds.
TEST(WindowGuard, DecidesOnlyWhereEverySumWithinTheBoundsAgrees) {
    struct Case {
        const char* what;
        WindowSums sums;
        int nSites;
        float maxFst, maxTheta;
        bool clear;
    };
    // theta = A / (A + B + C): 0.25 / (0.25 + 0.6 + 0.15) = 0.25; Fst(w) the mean of 4 sites.
    const Case cases[] = {
        {"clear of every boundary", {0.0250001234, 0.06, 0.015, 0.4123452, 1e-13, 1e-13}, 4, -1.0f, -1.0f, true},
        {"theta on a six-decimal tie",
         {0.01234550 * 0.1, 0.1 - 0.01234550 * 0.1, 0.0, 0.4, 1e-13, 1e-13},
         4,
         -1.0f,
         -1.0f,
         false},
        {"Fst(w) on a six-decimal tie", {0.025, 0.06, 0.015, 4 * 0.0123455, 1e-13, 1e-13}, 4, -1.0f, -1.0f, false},
        {"a denominator within the bounds of zero", {0.5, -0.5, 1e-14, 0.4, 1e-13, 1e-13}, 4, -1.0f, -1.0f, false},
        {"the theta maximum within reach", {0.025, 0.06, 0.015, 0.4, 1e-13, 1e-13}, 4, -1.0f, 0.25f, false},
        {"far below both maxima", {0.025, 0.06, 0.015, 0.4, 1e-13, 1e-13}, 4, 0.9f, 0.9f, true},
        {"no site: both undefined", {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, 0, 0.5f, 0.5f, true},
        {"not finite", {INFINITY, 0.06, 0.015, 0.4, 1e-13, 1e-13}, 4, -1.0f, -1.0f, false},
    };
    int lane = 0;
    for (const Case& c : cases)
        for (const WindowLanesVersion& version : windowLanesVersionsHere()) {
            SCOPED_TRACE(std::string(c.what) + ", " + version.name);
            // The case in one lane, the other lanes the next case's or none.
            lane = (lane + 1) % WINDOW_LANES;
            WindowLaneSums lanes;
            for (int j = 0; j < WINDOW_LANES; ++j) lanes.set(j, WindowSums{}, 1.0);
            lanes.set(lane, c.sums, c.nSites > 0 ? 1.0 / c.nSites : 0.0);
            WindowLaneValues values;
            version.lanes(lanes, values);
            float fst = 7.0f, theta = 7.0f, maxFst = c.maxFst, maxTheta = c.maxTheta;
            ASSERT_EQ(keepWindowLane(values, lane, c.nSites, c.nSites, fst, theta, maxFst, maxTheta), c.clear);
            if (!c.clear) {
                EXPECT_EQ(fst, 7.0f) << "nothing written";
                EXPECT_EQ(maxTheta, c.maxTheta);
                continue;
            }
            // Every sum within the bounds, the formulas' way, keeps the same.
            for (const double k : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
                WindowSums moved = c.sums;
                moved.sumA += k * c.sums.componentsBound;
                moved.sumB -= k * c.sums.componentsBound;
                moved.sumC += k * c.sums.componentsBound;
                moved.sumFst += k * c.sums.fstBound;
                float wantFst = 0, wantTheta = 0, wantMaxFst = c.maxFst, wantMaxTheta = c.maxTheta;
                keepWindowExactly(moved, c.nSites, c.nSites, wantFst, wantTheta, wantMaxFst, wantMaxTheta);
                EXPECT_EQ(bitsOf(fst), bitsOf(wantFst)) << k;
                EXPECT_EQ(bitsOf(theta), bitsOf(wantTheta)) << k;
                EXPECT_EQ(bitsOf(maxFst), bitsOf(wantMaxFst)) << k;
                EXPECT_EQ(bitsOf(maxTheta), bitsOf(wantMaxTheta)) << k;
            }
        }
}

// Fast values an ulp or so off the formulas' own, within their bounds, on windows whose formulas'
// values sit on a boundary: a six-decimal tie of Fst(w) and of theta, and a float midpoint for the
// maximum. Either side of the boundary, the hook keeps what the formulas' values give.
const ShuffleSiteValues* exactOfTest = nullptr;
void exactFromTable(const void*, int s, ShuffleSiteValues& out) { out = exactOfTest[s - 1]; }

struct HookRun {
    std::vector<float> fst, theta; // [w - 1]
    float maxFst = 0, maxTheta = 0;
    std::int64_t guardTaken = 0;
};

void runHookOnce(const WindowLayout& layout, const WindowValues& observed, const std::vector<ShuffleSiteValues>& values,
                 const std::vector<ShuffleSiteBounds>& bounds, bool exact, HookRun& out) {
    PermutationOptions options;
    options.nShuffles = 1;
    WindowTest test;
    attachWindowTest(layout, observed, options, test);
    const int nSites = static_cast<int>(values.size());
    const int closing = options.sitesHook.startBlock(options.sitesHook.context, 1, nSites);
    ASSERT_EQ(closing, layout.nWindows);
    HookedSites sites;
    sites.values = values.data();
    sites.bounds = bounds.data();
    sites.exact = exact;
    sites.recompute = exactFromTable;
    options.sitesHook.addShuffle(options.sitesHook.context, 1, 1, nSites, sites);
    for (int w = 1; w <= layout.nWindows; ++w) {
        const std::size_t cell = static_cast<std::size_t>((w - test.closeFirst) * test.columnStride + 1);
        out.fst.push_back(test.fstColumns[cell]);
        out.theta.push_back(test.thetaColumns[cell]);
    }
    out.maxFst = test.maxFst[1];
    out.maxTheta = test.maxTheta[1];
    finishWindowTest(test);
    out.guardTaken = test.guardTaken;
}

TEST(WindowGuard, SendsWindowsOnABoundaryTheFormulasWay) {
    // Three windows of two sites each.
    const WindowCase c{"boundaries", 0, 0, 6, "AC", 0, 1, {2000, 2000}};
    WindowLayout layout;
    WindowValues observed;
    ASSERT_NO_FATAL_FAILURE(makeWindows(c, layout, observed));
    for (int s = 1; s <= 6; ++s) observed.siteGives[static_cast<std::size_t>(s)] = SITE_GIVES_THETA | SITE_GIVES_FST;
    for (int w = 1; w <= 3; ++w)
        observed.nSites[static_cast<std::size_t>(w)] = observed.nFstSites[static_cast<std::size_t>(w)] = 2;
    const float quarter = 0.25f;
    const double midpoint = (static_cast<double>(quarter) + static_cast<double>(std::nextafter(quarter, 1.0f))) / 2;
    const std::vector<ShuffleSiteValues> exact = {
        {0.0123455, 0.1, 0.01, 0.05, 0.02},          {0.0123455, 0.1, 0.01, 0.05, 0.02},          // Fst(w) on a tie
        {0.1, 0.0123455, 0.0123455, 0.6876545, 0.3}, {0.1, 0.0123455, 0.0123455, 0.6876545, 0.3}, // theta on a tie
        {midpoint, 0.1, 0.01, 0.05, 0.02},           {midpoint, 0.1, 0.01, 0.05, 0.02},           // the maximum's float
    };
    exactOfTest = exact.data();
    HookRun want;
    ASSERT_NO_FATAL_FAILURE(runHookOnce(layout, observed, exact, std::vector<ShuffleSiteBounds>(6), true, want));
    std::int64_t taken = 0;
    for (const double side : {-1.0, 1.0}) {
        SCOPED_TRACE(side);
        const double delta = 1e-14;
        std::vector<ShuffleSiteValues> fast = exact;
        for (ShuffleSiteValues& v : fast) {
            v.fst += side * delta;
            v.theta += side * delta;
            v.sumA += side * delta;
            v.sumB -= side * delta;
        }
        const std::vector<ShuffleSiteBounds> bounds(6, ShuffleSiteBounds{2 * delta, 2 * delta, 2 * delta});
        HookRun got;
        ASSERT_NO_FATAL_FAILURE(runHookOnce(layout, observed, fast, bounds, false, got));
        for (std::size_t w = 0; w < 3; ++w) {
            EXPECT_EQ(bitsOf(got.fst[w]), bitsOf(want.fst[w])) << "window " << w + 1;
            EXPECT_EQ(bitsOf(got.theta[w]), bitsOf(want.theta[w])) << "window " << w + 1;
        }
        EXPECT_EQ(bitsOf(got.maxFst), bitsOf(want.maxFst));
        EXPECT_EQ(bitsOf(got.maxTheta), bitsOf(want.maxTheta));
        taken += got.guardTaken;
    }
    EXPECT_EQ(taken, 6) << "each window, on either side, went the formulas' way";
}

} // namespace
} // namespace zelvora
