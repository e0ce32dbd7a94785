#include "permutation/p_values.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fstats/fstats.hpp"
#include "input/allele_table.hpp"
#include "numeric/undefined_value.hpp"
#include "permutation/permutation_loop.hpp"
#include "permutation/scratch_files.hpp"
#include "permutation/shuffle_tally.hpp"
#include "support/first_pass.hpp"
#include "support/shuffle_run.hpp"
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
    ::testing::internal::CaptureStdout(); // ten thousand progress lines
    const int removed = zelvora::runPermutationTest(run.first.populations().nPop, run.first.populations().popName,
                                                    run.first.in, run.first.out);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(removed, 0) << fixture;
    zelvora::summarizePermutationTest(*run.summary);
    run.nSites = zelvora::siteList.nSites;
    run.obsFst = zelvora::siteResults.obsFst;
    run.obsTheta = zelvora::siteResults.obsTheta;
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
            EXPECT_EQ(zelvora::siteList.sitePos[s], want.position);
            EXPECT_EQ(got.fstP[s], want.fstP);
            EXPECT_EQ(got.fstPExperimentwise[s], want.fstPExperimentwise);
            EXPECT_EQ(got.thetaP[s], want.thetaP);
            EXPECT_EQ(got.thetaPExperimentwise[s], want.thetaPExperimentwise);
        }
    }
}

// The shuffles run again here, one by one as the loop runs them, and their values counted by
// the test itself from printf's and strtof's rounding: the program's p-values are those counts.
TEST(PermutationPValues, EqualCountsMadeInTheTest) {
    const std::string input = "generated-3-populations-8-sites.txt";
    TestedRun run;
    ASSERT_NO_FATAL_FAILURE(runTest(input, run));

    support::LoadedInput loaded;
    ASSERT_NO_FATAL_FAILURE(support::loadInput(support::fixturePath(input), loaded));
    const int nSites = zelvora::siteList.nSites;
    const zelvora::PopulationList& pops = loaded.populations();
    auto alleles = std::make_unique<zelvora::AlleleTable>();
    std::vector<long> fstCount(nSites + 1), thetaCount(nSites + 1);
    std::vector<long> fstMaxCount(nSites + 1), thetaMaxCount(nSites + 1);
    for (int permNo = 1; permNo <= N_PERMUTATIONS; ++permNo) {
        // The steps of one shuffle, as the loop takes them.
        zelvora::ShuffledData& data = *loaded.data;
        data.tally = zelvora::GenotypeTally{};
        data.shuffledSampleSize = {};
        ASSERT_EQ(zelvora::writeShuffle(permNo, data), zelvora::ShuffleFault::None);
        ASSERT_TRUE(zelvora::tallyShuffle(pops.nPop, pops.popName, data));
        zelvora::closeScratchFile(data.shuffleFile);
        data.shuffleFile = nullptr;
        *alleles = zelvora::AlleleTable{};
        zelvora::buildAlleleTable(loaded.data->tally, pops.nPop, loaded.data->shuffledSampleSize, nSites, *alleles);
        zelvora::runFStatistics(alleles->freq, pops.nPop, alleles->nScored, permNo, pops.popName, nullptr,
                                alleles->het, loaded.data->shuffledSampleSize);
        double maxFst = -1, maxTheta = -1; // the largest site value, never below the start -1
        for (int s = 1; s <= nSites; ++s) {
            maxFst = std::max(maxFst, std::isnan(zelvora::siteResults.runFst[s]) ? -1 : zelvora::siteResults.runFst[s]);
            maxTheta = std::max(maxTheta,
                                std::isnan(zelvora::siteResults.runTheta[s]) ? -1 : zelvora::siteResults.runTheta[s]);
        }
        for (int s = 1; s <= nSites; ++s) {
            const float fst = storedAsText(zelvora::siteResults.runFst[s]);
            const float theta = storedAsText(zelvora::siteResults.runTheta[s]);
            fstCount[s] += std::isnan(fst) || fst >= storedAsText(run.obsFst[s]);
            thetaCount[s] += std::isnan(theta) || theta >= storedAsText(run.obsTheta[s]);
            fstMaxCount[s] += static_cast<float>(maxFst) >= static_cast<float>(run.obsFst[s]);
            thetaMaxCount[s] += static_cast<float>(maxTheta) >= static_cast<float>(run.obsTheta[s]);
        }
    }
    const zelvora::PermutationSummary& got = *run.summary;
    bool someBelowOne = false;
    for (int s = 1; s <= nSites; ++s) {
        SCOPED_TRACE("site " + std::to_string(s));
        EXPECT_EQ(got.fstP[s], (1.0 + fstCount[s]) / (1.0 + N_PERMUTATIONS));
        EXPECT_EQ(got.thetaP[s], (1.0 + thetaCount[s]) / (1.0 + N_PERMUTATIONS));
        EXPECT_EQ(got.fstPExperimentwise[s], (1.0 + fstMaxCount[s]) / (1.0 + N_PERMUTATIONS));
        EXPECT_EQ(got.thetaPExperimentwise[s], (1.0 + thetaMaxCount[s]) / (1.0 + N_PERMUTATIONS));
        someBelowOne = someBelowOne || (fstCount[s] > 0 && fstCount[s] < N_PERMUTATIONS);
    }
    EXPECT_TRUE(someBelowOne) << "the input should give p-values other than the extremes";
}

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
