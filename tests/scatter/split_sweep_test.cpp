// Every number of parts from 1 to 64 of one input, in this process: each part's test over its
// block, its partial written as text and read back, the set checked and gathered, gives the single
// run's F-statistics report, per-site results, maxima and experimentwise results bit for bit. With
// 20 sites, most of the larger splits have empty parts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fstats/fstats.hpp"
#include "permutation/permutation_loop.hpp"
#include "permutation/permutation_engine.hpp"
#include "permutation/shuffle_input.hpp"
#include "scatter/gather.hpp"
#include "scatter/part_block.hpp"
#include "scatter/part_result.hpp"
#include "scatter/partial_format.hpp"
#include "scatter/partial_round_trip.hpp"
#include "support/first_pass.hpp"
#include "support/test_support.hpp"

namespace zelvora {
namespace {

using testing::sameBits;
using testing::throughText;

constexpr int SHUFFLES = 100;
constexpr int MOST_PARTS = 64;

// The writer takes a stream, so the text goes through a temporary file, read back before fclose,
// which also deletes it.
std::string summaryText(const SiteList& sites, const ObservedValues& observed, const PermutationSummary& summary) {
    std::FILE* file = std::tmpfile();
    writePermutationSummary(file, sites, observed, SHUFFLES, summary);
    std::string text = testing::streamText(file);
    std::fclose(file);
    return text;
}

TEST(SplitSweep, EveryNumberOfPartsFromOneTo64GivesTheSingleRunsResults) {
    testing::FirstPass run;
    testing::runFirstPass(testing::fixturePath("generated-6-populations-20-sites.txt"), run);
    const RunData& tables = *run.tables;
    const int nSites = tables.sites.nSites;
    const std::string fstatistics = testing::streamText(run.out);
    auto whole = std::make_unique<PermutationTest>();
    whole->options.nShuffles = SHUFFLES;
    InputFault fault{};
    // The shuffle input is read from run.in once, after the first pass has filled the tables it is
    // checked against; the parts below copy it instead of reading again.
    ASSERT_TRUE(readShuffleInput(run.in, tables.sites, tables.populations, whole->input, fault)) << fault.text;
    runShuffles(*whole, tables.observed.obsFst, tables.observed.obsTheta, {});
    const std::string wholeSummary = summaryText(tables.sites, tables.observed, whole->summary);
    // The digest and the options string are made once and put in every partial of every split,
    // since parts made with other options do not belong to one run.
    const std::uint64_t digest = runInputDigest(tables, nullptr);
    const std::string options = resultOptions(true, SHUFFLES, whole->options.seed);

    for (int n = 1; n <= MOST_PARTS; ++n) {
        SCOPED_TRACE("parts: " + std::to_string(n));
        std::vector<Partial> partials;
        std::vector<std::string> names;
        // Parts are made from the last to the first, so for n = 3 partials[0] is part 3. The
        // gather therefore has to go by byPart, which checkPartSet fills, and not by the order of
        // the list; names is pushed in step with partials.
        for (int k = n; k >= 1; --k) {
            auto part = std::make_unique<PermutationTest>();
            part->options.nShuffles = SHUFFLES;
            const SiteBlock block = partBlock(k, n, nSites);
            // Both ends count, from site 1. A part without sites has last = first - 1, and it
            // still runs, is written and is gathered like the others.
            part->options.firstSite = block.first;
            part->options.lastSite = block.last;
            part->input = whole->input;
            runShuffles(*part, tables.observed.obsFst, tables.observed.obsTheta, {});
            Partial partial;
            // The partial is filled from the run's tables first, then the results of the finished
            // shuffles are added to it.
            partialOfRun(tables, digest, options, "", k, n, genotypeSource(tables), partial);
            addTestResults(*part, 0, partial);
            partials.push_back(throughText(partial));
            names.push_back("part " + std::to_string(k));
        }
        std::vector<int> byPart;
        ASSERT_TRUE(checkPartSet(partials, names, byPart));
        auto gathered = std::make_unique<GatheredRun>();
        gatherRun(partials, byPart, *gathered);
        std::FILE* report = std::tmpfile();
        // The last argument goes through 2, 3, 4, 1 as n grows, and the report has to stay the
        // same for each. The tables passed here are the ones summaryText reads at the end of the
        // loop.
        reportPassOverSource(gathered->tables, gatheredSource(*gathered), report, 1 + n % 4);
        EXPECT_EQ(testing::streamText(report), fstatistics);
        std::fclose(report);
        gatherExperimentwise(*gathered);
        const PermutationSummary& got = gathered->summary;
        const PermutationSummary& want = whole->summary;
        EXPECT_TRUE(sameBits(got.fst95, want.fst95, nSites) && sameBits(got.fst99, want.fst99, nSites) &&
                    sameBits(got.theta95, want.theta95, nSites) && sameBits(got.theta99, want.theta99, nSites));
        EXPECT_TRUE(sameBits(got.fstP, want.fstP, nSites) && sameBits(got.thetaP, want.thetaP, nSites));
        EXPECT_TRUE(sameBits(got.fstPExperimentwise, want.fstPExperimentwise, nSites) &&
                    sameBits(got.thetaPExperimentwise, want.thetaPExperimentwise, nSites));
        // Raw bytes, not ==, which would take 0.0 and -0.0 as equal. Each array must hold at least
        // SHUFFLES + 1 = 101 floats.
        EXPECT_EQ(std::memcmp(gathered->maxFst.data(), whole->maxFst.data(), sizeof(float) * (SHUFFLES + 1)), 0);
        EXPECT_EQ(std::memcmp(gathered->maxTheta.data(), whole->maxTheta.data(), sizeof(float) * (SHUFFLES + 1)), 0);
        EXPECT_EQ(summaryText(gathered->tables.sites, gathered->tables.observed, got), wholeSummary);
    }
}

// The blocks of every split cover the sites once, in order, differing by one site at most.
TEST(PartBlocks, CoverEverySiteOnceInOrder) {
    // With 0 sites every block is 1 to 0, so next stays 1.
    for (int nSites : {0, 1, 7, 20, 46000})
        for (int n = 1; n <= MOST_PARTS; ++n) {
            int next = 1;
            for (int k = 1; k <= n; ++k) {
                const SiteBlock block = partBlock(k, n, nSites);
                EXPECT_EQ(block.first, next);
                const int size = block.last - block.first + 1;
                // 20 sites in 7 parts give six blocks of 3 and one of 2; in 64 parts, 20 blocks of
                // 1 and 44 of 0.
                EXPECT_TRUE(size == nSites / n || size == nSites / n + 1) << nSites << " " << k << "/" << n;
                next = block.last + 1;
            }
            // Together with the check of each first site, this shows that no site is left after
            // the last block.
            EXPECT_EQ(next, nSites + 1);
        }
}

} // namespace
} // namespace zelvora
