#include "permutation/p_values.hpp"
#include "permutation/permutation_engine.hpp"
#include "permutation/value_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fstats/fstats.hpp"
#include "base/allele_table.hpp"
#include "numeric/undefined_value.hpp"
#include "permutation/permutation_loop.hpp"
#include "support/first_pass.hpp"
#include "support/test_support.hpp"

namespace {

namespace support = zelvora::testing;
using zelvora::N_PERMUTATIONS;

constexpr float NAN_FLOAT = std::numeric_limits<float>::quiet_NaN();

TEST(PermutationP, StoredValueIsTheResultFieldReadBack) {
    // Six decimals, rounded on the exact binary value, then the nearest float.
    EXPECT_EQ(zelvora::storedValue(0.087301587301587297), 0.087302f);
    EXPECT_EQ(zelvora::storedValue(0.0000004), 0.0f);
    EXPECT_EQ(zelvora::storedValue(-0.0302), -0.0302f);
    EXPECT_EQ(zelvora::storedValue(123.4567894), 123.456789f);
    EXPECT_TRUE(std::isnan(zelvora::storedValue(zelvora::UNDEFINED)));
}

TEST(PermutationP, CountsValuesAtLeastTheObservedAndUndefinedOnes) {
    // Slot 0 is never read.
    const std::vector<float> values = {99.0f, 0.1f, 0.3f, 0.2f, NAN_FLOAT, 0.2f, -1.0f};
    const int n = static_cast<int>(values.size()) - 1;
    EXPECT_EQ(zelvora::countAtLeast(values.data(), n, 0.2f), 4); // 0.3, 0.2, 0.2 and the NaN
    EXPECT_EQ(zelvora::countAtLeast(values.data(), n, 0.3000001f), 1);
    EXPECT_EQ(zelvora::countAtLeast(values.data(), n, -1.0f), 6);
    EXPECT_EQ(zelvora::permutationP(0, 10000), 1.0 / 10001.0);
    EXPECT_EQ(zelvora::permutationP(10000, 10000), 1.0);
}

TEST(PermutationP, SiteAndExperimentwiseP) {
    std::vector<float> column(10001, 0.25f);
    column[1] = 0.087302f; // the observed value's own field, read back
    column[2] = 0.087301f;
    // 0.0873024 is stored as 0.087302, as shuffle 1 is: per site it ties with shuffle 1 and
    // counts it. The maxima are compared in single precision, without the six decimals: there
    // 0.0873024 lies above shuffle 1, which no longer counts.
    EXPECT_EQ(zelvora::siteP(column.data(), 10000, 0.0873024), 10000.0 / 10001.0);
    EXPECT_EQ(zelvora::experimentwiseP(column.data(), 10000, 0.0873024), 9999.0 / 10001.0);
    // 0.08730151 is stored as 0.087302 too, but is below it in single precision.
    EXPECT_EQ(zelvora::siteP(column.data(), 10000, 0.08730151), 10000.0 / 10001.0);
    EXPECT_EQ(zelvora::experimentwiseP(column.data(), 10000, 0.08730151), 10000.0 / 10001.0);
    EXPECT_TRUE(std::isnan(zelvora::siteP(column.data(), 10000, zelvora::UNDEFINED)));
    EXPECT_TRUE(std::isnan(zelvora::experimentwiseP(column.data(), 10000, zelvora::UNDEFINED)));
}

// The count over values sorted as the maxima are, by binary search, is the count over them in
// any order: NaN counted, +0 and -0 alike, observed values below, among and above them.
TEST(PermutationP, SortedCountEqualsTheCountInAnyOrder) {
    const std::vector<std::vector<float>> sets = {
        {0.0f, 0.3f, -0.0f, 0.1f, NAN_FLOAT, 0.2f, 0.2f, -1.0f, NAN_FLOAT},
        {0.5f},
        {NAN_FLOAT, NAN_FLOAT},
        {-0.0f, 0.0f, -0.0f, 1e-30f, -1e-30f, std::numeric_limits<float>::infinity()},
    };
    const std::vector<float> observed = {-2.0f, -1.0f, -1e-30f, -0.0f, 0.0f, 1e-30f, 0.1f, 0.15f, 0.2f, 0.3f,
                                         0.5f, 1.0f, std::numeric_limits<float>::infinity(), NAN_FLOAT};
    for (const std::vector<float>& set : sets) {
        std::vector<float> values = {99.0f}; // slot 0, never read
        values.insert(values.end(), set.begin(), set.end());
        const int n = static_cast<int>(set.size());
        std::vector<float> sorted = values;
        zelvora::sortShuffleValues(n, sorted.data());
        for (float x : observed) {
            EXPECT_EQ(zelvora::countAtLeastSorted(sorted.data(), n, x), zelvora::countAtLeast(values.data(), n, x))
                << x << " among " << n;
            const double p = zelvora::experimentwisePSorted(sorted.data(), n, x);
            const double want = zelvora::experimentwiseP(values.data(), n, x);
            EXPECT_TRUE(p == want || (std::isnan(p) && std::isnan(want))) << x;
        }
    }
}

// The first pass and the whole permutation test, in this process, with the test's summary.
struct TestedRun {
    support::FirstPass first;
    std::unique_ptr<zelvora::PermutationSummary> summary = std::make_unique<zelvora::PermutationSummary>();
    int nSites = 0;
    zelvora::SiteValues obsFst{};
    zelvora::SiteValues obsTheta{};
};

void runTest(const std::string& fixture, TestedRun& run) {
    ASSERT_NO_FATAL_FAILURE(support::runFirstPass(support::fixturePath(fixture), run.first));
    zelvora::PermutationTest test;
    test.options.threads = 2;
    std::string reason;
    ::testing::internal::CaptureStdout(); // ten thousand progress lines
    const bool ran = zelvora::runPermutationTest(test, *run.first.tables, run.first.in, run.first.out, {}, reason);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ran) << fixture << ": " << reason;
    *run.summary = test.summary;
    run.nSites = run.first.tables->sites.nSites;
    run.obsFst = run.first.tables->observed.obsFst;
    run.obsTheta = run.first.tables->observed.obsTheta;
}

// The test's own rounding of a value into the result files: printf's six decimals, strtof back.
float storedAsText(double value) {
    char field[400];
    std::snprintf(field, sizeof field, "%10.6f", value);
    return std::strtof(field, nullptr);
}

// The shuffles counted at or above the observed value, recovered from p = (1 + k) / (1 + n).
long countOf(double p) { return std::lround(p * (N_PERMUTATIONS + 1)) - 1; }

// The independent reference p-values: position, then the per-site and experimentwise p of
// Fst(w), then those of theta.
struct ReferenceP {
    int position;
    double fstP, fstPExperimentwise, thetaP, thetaPExperimentwise;
};

std::vector<ReferenceP> referencePValues(const std::string& fixture) {
    std::ifstream in(support::fixturePath(fixture));
    std::string header;
    std::getline(in, header);
    std::vector<ReferenceP> rows;
    for (ReferenceP row{}; in >> row.position >> row.fstP >> row.fstPExperimentwise >> row.thetaP >>
                           row.thetaPExperimentwise;)
        rows.push_back(row);
    return rows;
}

// p-values computed outside this project from the same shuffles: equal to the last bit.
TEST(PermutationPValues, EqualTheIndependentReference) {
    for (const char* name : {"example", "four-populations"}) {
        TestedRun run;
        ASSERT_NO_FATAL_FAILURE(runTest(std::string(name) + "-input.txt", run));
        const std::vector<ReferenceP> reference = referencePValues(std::string(name) + "-pvalues.tsv");
        ASSERT_EQ(static_cast<int>(reference.size()), run.nSites) << name;
        const zelvora::PermutationSummary& got = *run.summary;
        for (int s = 1; s <= run.nSites; ++s) {
            const ReferenceP& want = reference[static_cast<std::size_t>(s) - 1];
            SCOPED_TRACE(std::string(name) + " position " + std::to_string(want.position));
            EXPECT_EQ(run.first.tables->sites.sitePos[s], want.position);
            EXPECT_EQ(got.fstP[s], want.fstP);
            EXPECT_EQ(got.fstPExperimentwise[s], want.fstPExperimentwise);
            EXPECT_EQ(got.thetaP[s], want.thetaP);
            EXPECT_EQ(got.thetaPExperimentwise[s], want.thetaPExperimentwise);
        }
    }
}

using support::PlainRecords;
using support::plainRecords;

struct CountCase {
    const char* name;
    int shuffles;
    int seed;
    int threads;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class ShuffleCounts : public ::testing::TestWithParam<CountCase> {};

// The shuffles dealt again here, each tallied from the records by the plain reading and put
// through the report pass's formulas, and their values counted by the test itself from printf's
// and strtof's rounding: the program's p-values are (1 + k) / (1 + n) of those counts, and its
// points the values at ranks ceil(0.95 n) and ceil(0.99 n) of the sorted columns.
TEST_P(ShuffleCounts, GiveThePValuesAndPointsOfTheDefinitions) {
    const CountCase& param = GetParam();
    const std::string input = "generated-3-populations-8-sites.txt";
    support::FirstPass first;
    ASSERT_NO_FATAL_FAILURE(support::runFirstPass(support::fixturePath(input), first));
    const zelvora::SiteValues& obsFst = first.tables->observed.obsFst;
    const zelvora::SiteValues& obsTheta = first.tables->observed.obsTheta;
    zelvora::PermutationTest test;
    test.options.nShuffles = param.shuffles;
    test.options.seed = param.seed;
    test.options.threads = param.threads;
    std::string reason;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(zelvora::runPermutationTest(test, *first.tables, first.in, first.out, {}, reason))
        << reason;
    ::testing::internal::GetCapturedStdout();
    const zelvora::PermutationSummary& got = test.summary;

    const PlainRecords records = plainRecords(support::fixturePath(input));
    const int nSites = records.nSites;
    const int nPop = first.populations().nPop;
    const int n = param.shuffles;
    zelvora::ShuffleDeck deck;
    std::vector<std::uint16_t> labels = test.input.labelOf;
    zelvora::drawShuffles(labels, n, param.seed, deck);
    static constexpr char CODES[] = "ACGTRYMWSK1234-";
    std::vector<long> fstCount(nSites + 1), thetaCount(nSites + 1), fstMaxCount(nSites + 1), thetaMaxCount(nSites + 1);
    std::vector<std::vector<float>> fstColumn(nSites + 1, std::vector<float>(n + 1)),
        thetaColumn(nSites + 1, std::vector<float>(n + 1));
    auto tally = std::make_unique<zelvora::GenotypeTally>();
    auto alleles = std::make_unique<zelvora::AlleleTable>();
    auto shuffled = std::make_unique<zelvora::PopulationList>(first.populations());
    for (int permNo = 1; permNo <= n; ++permNo) {
        *tally = zelvora::GenotypeTally{};
        zelvora::PopInts& sampleSize = shuffled->sampleSize;
        sampleSize.fill(0);
        for (std::size_t j = 0; j < records.genotypes.size(); ++j) {
            const int p = deck.shuffle(permNo)[j];
            ++sampleSize[p];
            for (int s = 1; s <= nSites; ++s) {
                const char ch = records.genotypes[j][static_cast<std::size_t>(s) - 1];
                const char* code = std::strchr(CODES, ch);
                if (code != nullptr && ch != '\0') ++tally->count[p][s][code - CODES + 1];
                else ++tally->missing[p][s];
            }
        }
        *alleles = zelvora::AlleleTable{};
        zelvora::buildAlleleTable(*tally, nPop, sampleSize, nSites, *alleles);
        const zelvora::SilentValues values = zelvora::silentPass(first.tables->sites, *shuffled, *alleles);
        double maxFst = -1, maxTheta = -1; // the largest site value, never below the start -1
        for (int s = 1; s <= nSites; ++s) {
            maxFst = std::max(maxFst, std::isnan(values.runFst[s]) ? -1 : values.runFst[s]);
            maxTheta = std::max(maxTheta, std::isnan(values.runTheta[s]) ? -1 : values.runTheta[s]);
        }
        for (int s = 1; s <= nSites; ++s) {
            const float fst = storedAsText(values.runFst[s]);
            const float theta = storedAsText(values.runTheta[s]);
            fstColumn[s][permNo] = fst;
            thetaColumn[s][permNo] = theta;
            fstCount[s] += std::isnan(fst) || fst >= storedAsText(obsFst[s]);
            thetaCount[s] += std::isnan(theta) || theta >= storedAsText(obsTheta[s]);
            fstMaxCount[s] += static_cast<float>(maxFst) >= static_cast<float>(obsFst[s]);
            thetaMaxCount[s] += static_cast<float>(maxTheta) >= static_cast<float>(obsTheta[s]);
        }
    }
    const int rank95 = static_cast<int>(std::ceil(0.95 * n - 1e-9));
    const int rank99 = static_cast<int>(std::ceil(0.99 * n - 1e-9));
    bool someBelowOne = false;
    for (int s = 1; s <= nSites; ++s) {
        SCOPED_TRACE("site " + std::to_string(s));
        EXPECT_EQ(got.fstP[s], (1.0 + fstCount[s]) / (1.0 + n));
        EXPECT_EQ(got.thetaP[s], (1.0 + thetaCount[s]) / (1.0 + n));
        EXPECT_EQ(got.fstPExperimentwise[s], (1.0 + fstMaxCount[s]) / (1.0 + n));
        EXPECT_EQ(got.thetaPExperimentwise[s], (1.0 + thetaMaxCount[s]) / (1.0 + n));
        zelvora::sortShuffleValues(n, fstColumn[s].data());
        zelvora::sortShuffleValues(n, thetaColumn[s].data());
        EXPECT_EQ(got.fst95[s], fstColumn[s][rank95]);
        EXPECT_EQ(got.fst99[s], fstColumn[s][rank99]);
        EXPECT_EQ(got.theta95[s], thetaColumn[s][rank95]);
        EXPECT_EQ(got.theta99[s], thetaColumn[s][rank99]);
        someBelowOne = someBelowOne || (fstCount[s] > 0 && fstCount[s] < n);
    }
    EXPECT_TRUE(someBelowOne) << "the input should give p-values other than the extremes";
}

INSTANTIATE_TEST_SUITE_P(PermutationPValues, ShuffleCounts,
                         ::testing::Values(CountCase{"TheDialoguesTest", 10000, -2, 1},
                                           CountCase{"OddCountOtherSeedManyThreads", 777, -12345, 4}),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// k <= 500 exactly when the observed value lies above the site's 95% point (k <= 100: above its
// 99% point), and K <= 500 exactly when it lies above the experimentwise 95% threshold, on every
// site of generated inputs; the observed value rounded as the test rounds it.
TEST(PermutationPValues, AgreeWithTheThresholdsOnEverySite) {
    int above = 0, below = 0, aboveExperimentwise = 0, belowExperimentwise = 0;
    for (const char* input : {"generated-3-populations-8-sites.txt", "generated-6-populations-20-sites.txt",
                              "generated-2-populations-12-sites.txt", "four-populations-input.txt"}) {
        TestedRun run;
        ASSERT_NO_FATAL_FAILURE(runTest(input, run));
        const zelvora::PermutationSummary& got = *run.summary;
        for (int s = 1; s <= run.nSites; ++s) {
            SCOPED_TRACE(std::string(input) + " site " + std::to_string(s));
            struct Statistic {
                double observed, p, pExperimentwise;
                float point95, point99, experimentwise95;
            };
            const Statistic statistics[] = {
                {run.obsFst[s], got.fstP[s], got.fstPExperimentwise[s], got.fst95[s], got.fst99[s],
                 got.fstExperimentwise95},
                {run.obsTheta[s], got.thetaP[s], got.thetaPExperimentwise[s], got.theta95[s], got.theta99[s],
                 got.thetaExperimentwise95}};
            for (const Statistic& st : statistics) {
                if (std::isnan(st.observed)) {
                    EXPECT_TRUE(std::isnan(st.p) && std::isnan(st.pExperimentwise));
                    continue;
                }
                const float stored = storedAsText(st.observed);
                EXPECT_EQ(countOf(st.p) <= 500, stored > st.point95) << st.p << " " << st.point95;
                EXPECT_EQ(countOf(st.p) <= 100, stored > st.point99) << st.p << " " << st.point99;
                const bool beyond = static_cast<float>(st.observed) > st.experimentwise95;
                EXPECT_EQ(countOf(st.pExperimentwise) <= 500, beyond) << st.pExperimentwise;
                (stored > st.point95 ? above : below) += 1;
                (beyond ? aboveExperimentwise : belowExperimentwise) += 1;
            }
        }
    }
    // Both sides of each threshold are met, so the equivalences are not held by one side alone.
    EXPECT_GT(above, 0);
    EXPECT_GT(below, 0);
    EXPECT_GT(aboveExperimentwise, 0);
    EXPECT_GT(belowExperimentwise, 0);
}

} // namespace
