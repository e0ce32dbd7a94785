// Every number of parts from 1 to 64 of one input with windows, in this process: each part's test
// over its block and the sites past it its windows reach, its partial written as text and read
// back, the set gathered, gives the single run's window points, p-values, maxima and experimentwise
// results, and the single run's maxima over sites, bit for bit. With 20 sites and windows of 6
// every 2, windows cross the blocks of most splits and most parts of the larger ones are empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "permutation/permutation_engine.hpp"
#include "permutation/shuffle_input.hpp"
#include "scatter/gather.hpp"
#include "scatter/part_block.hpp"
#include "scatter/part_result.hpp"
#include "scatter/part_windows.hpp"
#include "scatter/partial_format.hpp"
#include "scatter/partial_round_trip.hpp"
#include "support/first_pass.hpp"
#include "support/test_support.hpp"
#include "tables/sites_table.hpp"
#include "windows/window_layout.hpp"
#include "windows/window_shuffles.hpp"
#include "windows/window_values.hpp"

namespace zelvora {
namespace {

using testing::sameBits;
using testing::throughText;

// The single run, each part, the options text and the lengths of the compared maxima all use this
// one count.
constexpr int SHUFFLES = 100;
// Far beyond the fixture's 20 sites: at 64 parts at least 44 blocks hold no site, so empty parts
// go through the same steps as full ones.
constexpr int MOST_PARTS = 64;

// The four experimentwise limits are single floats, compared by their bytes: a NaN matches a NaN
// of the same bits, which == would refuse, and 0 does not match -0.
bool sameWindowResults(const PermutationSummary& got, const PermutationSummary& want, int nWindows) {
    return sameBits(got.fst95, want.fst95, nWindows) && sameBits(got.fst99, want.fst99, nWindows) &&
           sameBits(got.theta95, want.theta95, nWindows) && sameBits(got.theta99, want.theta99, nWindows) &&
           sameBits(got.fstP, want.fstP, nWindows) && sameBits(got.thetaP, want.thetaP, nWindows) &&
           sameBits(got.fstPExperimentwise, want.fstPExperimentwise, nWindows) &&
           sameBits(got.thetaPExperimentwise, want.thetaPExperimentwise, nWindows) &&
           std::memcmp(&got.fstExperimentwise95, &want.fstExperimentwise95, sizeof(float)) == 0 &&
           std::memcmp(&got.fstExperimentwise99, &want.fstExperimentwise99, sizeof(float)) == 0 &&
           std::memcmp(&got.thetaExperimentwise95, &want.thetaExperimentwise95, sizeof(float)) == 0 &&
           std::memcmp(&got.thetaExperimentwise99, &want.thetaExperimentwise99, sizeof(float)) == 0;
}

TEST(SplitWindowsSweep, EveryNumberOfPartsFromOneTo64GivesTheSingleRunsWindows) {
    testing::FirstPass run;
    testing::runFirstPass(testing::fixturePath("generated-6-populations-20-sites.txt"), run);
    const RunData& tables = *run.tables;
    const int nSites = tables.sites.nSites;
    WindowRule rule;
    std::string fault;
    // Size 6 and step 2 make neighbouring windows overlap by 4, so a cut between blocks tends to
    // fall inside several windows at once.
    ASSERT_TRUE(parseWindowRule("6:2", rule, fault)) << fault;
    WindowLayout layout;
    ASSERT_TRUE(layOutWindows(tables.sites, rule, layout, fault)) << fault;
    const int nWindows = layout.nWindows;
    auto sitesValues = std::make_unique<SitesTableValues>();
    collectSitesTable(tables, nullptr, *sitesValues);
    WindowValues observed;
    observeWindows(layout, *sitesValues, observed);

    auto whole = std::make_unique<PermutationTest>();
    whole->options.nShuffles = SHUFFLES;
    InputFault inputFault{};
    // The stream the first pass left open is read once, here; the parts copy this input instead of
    // reading it again.
    ASSERT_TRUE(readShuffleInput(run.in, tables.sites, tables.populations, whole->input, inputFault)) << inputFault.text;
    auto wholeWindows = std::make_unique<WindowTest>();
    // Attached before the shuffles and finished after them; the summary compared at the end is
    // complete only then.
    attachWindowTest(layout, observed, whole->options, *wholeWindows);
    runShuffles(*whole, tables.observed.obsFst, tables.observed.obsTheta, {});
    finishWindowTest(*wholeWindows);
    const std::uint64_t digest = runInputDigest(tables, nullptr);
    // No seed is set on the single run or on any part, so all shuffle from the default one
    // recorded here. A seed set on one side only would break the comparison.
    const std::string options = resultOptions(true, SHUFFLES, whole->options.seed, rule.size, rule.step);

    for (int n = 1; n <= MOST_PARTS; ++n) {
        SCOPED_TRACE("parts: " + std::to_string(n));
        std::vector<Partial> partials;
        std::vector<std::string> names;
        for (int k = 1; k <= n; ++k) {
            auto part = std::make_unique<PermutationTest>();
            part->options.nShuffles = SHUFFLES;
            const SiteBlock block = partBlock(k, n, nSites);
            part->options.firstSite = block.first;
            part->options.lastSite = block.last;
            part->input = whole->input;
            auto windows = std::make_unique<PartWindowTest>();
            // The block has to be in the options before this call, which receives them with the
            // layout; runShuffles then takes the same options.
            attachPartWindows(layout, observed, part->options, *windows);
            runShuffles(*part, tables.observed.obsFst, tables.observed.obsTheta, {});
            Partial partial;
            partialOfRun(tables, digest, options, "", k, n, genotypeSource(tables), partial);
            addTestResults(*part, 0, partial);
            addPartWindows(layout, partial);
            addPartWindowResults(*windows, partial);
            // Only the reread copy is gathered, so a float that lost a bit in the text would show
            // in the comparisons below.
            partials.push_back(throughText(partial));
            names.push_back("part " + std::to_string(k));
        }
        std::vector<int> byPart;
        // Fills byPart, which the gathering needs, hence the fatal check. Partials and names run
        // in parallel: index 0 is part 1.
        ASSERT_TRUE(checkPartSet(partials, names, byPart));
        auto gathered = std::make_unique<GatheredRun>();
        gatherRun(partials, byPart, *gathered);
        WindowLayout again;
        // Laid out anew from the gathered sites, not taken from the first layout, so the gathered
        // tables themselves must lead to the parts' windows.
        ASSERT_TRUE(layOutWindows(gathered->tables.sites, rule, again, fault)) << fault;
        EXPECT_TRUE(windowsOfTheParts(*gathered, again));
        // The maxima over sites are the single run's, though a part shuffles past its block.
        EXPECT_EQ(std::memcmp(gathered->maxFst.data(), whole->maxFst.data(), sizeof(float) * (SHUFFLES + 1)), 0);
        // One entry more than there are shuffles: 101 floats, indices 0 to 100.
        EXPECT_EQ(std::memcmp(gathered->maxTheta.data(), whole->maxTheta.data(), sizeof(float) * (SHUFFLES + 1)), 0);
        // Experimentwise values rest on each shuffle's maximum over all windows, which a part of a
        // split does not have alone. They are therefore worked out from the gathered maxima,
        // before the summary is compared.
        windowExperimentwise(observed, SHUFFLES, gathered->windowMaxFst, gathered->windowMaxTheta, gathered->windowSummary);
        EXPECT_TRUE(sameWindowResults(gathered->windowSummary, wholeWindows->summary, nWindows));
    }
}

} // namespace
} // namespace zelvora
