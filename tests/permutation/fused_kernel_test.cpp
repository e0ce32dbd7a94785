// The fused statistics kernel every shuffle takes gives the bits of the site formulas themselves,
// per site and shuffle and in the whole test (points, p-values, maxima), on data with missing
// genotypes, gaps, heterozygotes, several alleles, populations left unscored and populations too
// large for the frequency table, on one thread and on several.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "permutation/permutation_engine.hpp"
#include "permutation/shuffle_statistics.hpp"

namespace zelvora::testing {
namespace {

struct KernelCase {
    const char* name;
    int nIndividuals;
    int nPop;
    int nSites;
    const char* letters; // drawn evenly at every site
    int mostlyMissingEvery; // every such site is 90% missing (0: none)
    int nShuffles;
};

void PrintTo(const KernelCase& c, std::ostream* out) { *out << c.name; }

void makeInput(const KernelCase& c, PermutationTest& test) {
    std::mt19937 random(11);
    std::vector<std::uint16_t> labels;
    std::vector<std::string> genotypes(static_cast<std::size_t>(c.nIndividuals));
    const std::string letters = c.letters;
    for (int i = 0; i < c.nIndividuals; ++i) labels.push_back(static_cast<std::uint16_t>(1 + i * c.nPop / c.nIndividuals));
    for (int s = 1; s <= c.nSites; ++s) {
        // Each site draws from a prefix of the letters, so that some have two alleles and some more.
        const std::size_t used = 1 + static_cast<std::size_t>(s) % letters.size();
        const bool mostlyMissing = c.mostlyMissingEvery > 0 && s % c.mostlyMissingEvery == 0;
        for (int i = 0; i < c.nIndividuals; ++i) {
            char ch = letters[random() % used];
            if (mostlyMissing && random() % 10 != 0) ch = '.';
            genotypes[static_cast<std::size_t>(i)] += ch;
        }
    }
    shuffleInputOf(c.nPop, labels, genotypes, c.nSites, test.input);
}

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }
std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

class FusedKernel : public ::testing::TestWithParam<KernelCase> {};

TEST_P(FusedKernel, GivesTheSiteFormulasBitsForEverySiteAndShuffle) {
    const KernelCase c = GetParam();
    PermutationTest test;
    test.options.nShuffles = c.nShuffles;
    makeInput(c, test);
    SiteValues obs;
    sizeSlots(obs, c.nSites);
    runShuffles(test, obs, obs, {}); // draws the deck and finds the carriers
    ShuffleWorker plain, fused;
    sizeWorker(plain, c.nPop, test.input.planes.nWords);
    sizeWorker(fused, c.nPop, test.input.planes.nWords);
    std::vector<std::uint64_t> mask;
    int varying = 0;
    for (int n = 1; n <= c.nShuffles; ++n) {
        buildPopulationMasks(test.input.planes, test.deck.shuffle(n), c.nPop, mask);
        for (int s = 1; s <= c.nSites; ++s) {
            tallySite(test.input.planes, s, mask.data(), c.nPop, plain.counts.data());
            ShuffleSiteValues plainValues, fusedValues;
            shuffleSiteValues(test, s, plain.counts.data(), plain, plainValues);
            fusedSiteValues(test, s, plain.counts.data(), fused, fusedValues);
            const double fstPlain = plainValues.fst, thetaPlain = plainValues.theta;
            ASSERT_EQ(bitsOf(fusedValues.fst), bitsOf(fstPlain)) << "shuffle " << n << ", site " << s << ": " << fstPlain;
            ASSERT_EQ(bitsOf(fusedValues.theta), bitsOf(thetaPlain)) << "shuffle " << n << ", site " << s << ": " << thetaPlain;
            // The components a run of sites sums for its own theta.
            ASSERT_EQ(bitsOf(fusedValues.sumA), bitsOf(plainValues.sumA)) << "shuffle " << n << ", site " << s;
            ASSERT_EQ(bitsOf(fusedValues.sumB), bitsOf(plainValues.sumB)) << "shuffle " << n << ", site " << s;
            ASSERT_EQ(bitsOf(fusedValues.sumC), bitsOf(plainValues.sumC)) << "shuffle " << n << ", site " << s;
            if (fstPlain != 0.0) ++varying;
        }
    }
    EXPECT_GT(varying, 0); // the case has sites with something to compute
}

// Two sites at once, side by side where both are SNPs: each site's bits are its own alone.
TEST_P(FusedKernel, GivesTheSiteFormulasBitsForTwoSitesAtOnce) {
    const KernelCase c = GetParam();
    PermutationTest test;
    test.options.nShuffles = c.nShuffles;
    makeInput(c, test);
    SiteValues obs;
    sizeSlots(obs, c.nSites);
    runShuffles(test, obs, obs, {});
    ShuffleWorker plain, fused;
    sizeWorker(plain, c.nPop, test.input.planes.nWords);
    sizeWorker(fused, c.nPop, test.input.planes.nWords);
    std::vector<std::uint64_t> mask;
    std::vector<int> nextCounts(plain.counts.size());
    int together = 0;
    for (int n = 1; n <= c.nShuffles; ++n) {
        buildPopulationMasks(test.input.planes, test.deck.shuffle(n), c.nPop, mask);
        for (int s = 1; s + 1 <= c.nSites; ++s) {
            tallySite(test.input.planes, s, mask.data(), c.nPop, plain.counts.data());
            tallySite(test.input.planes, s + 1, mask.data(), c.nPop, nextCounts.data());
            ShuffleSiteValues want[2], got[2];
            shuffleSiteValues(test, s, plain.counts.data(), plain, want[0]);
            shuffleSiteValues(test, s + 1, nextCounts.data(), plain, want[1]);
            fusedSiteValuesOfTwo(test, s, plain.counts.data(), nextCounts.data(), fused, got[0], got[1]);
            for (int k = 0; k < 2; ++k) {
                SCOPED_TRACE("shuffle " + std::to_string(n) + ", site " + std::to_string(s + k));
                ASSERT_EQ(bitsOf(got[k].fst), bitsOf(want[k].fst));
                ASSERT_EQ(bitsOf(got[k].theta), bitsOf(want[k].theta));
                ASSERT_EQ(bitsOf(got[k].sumA), bitsOf(want[k].sumA));
                ASSERT_EQ(bitsOf(got[k].sumB), bitsOf(want[k].sumB));
                ASSERT_EQ(bitsOf(got[k].sumC), bitsOf(want[k].sumC));
            }
            const SiteCarriers& here = test.carriers[static_cast<std::size_t>(s)];
            const SiteCarriers& next = test.carriers[static_cast<std::size_t>(s) + 1];
            if (here.pair.snp && next.pair.snp && !test.frequencyOf.empty()) ++together;
        }
    }
    if (std::string(c.name) == "snps_side_by_side") {
        EXPECT_GT(together, 0); // pairs of SNPs were taken together
    }
}

TEST_P(FusedKernel, GivesTheWholeTestOfTheSiteFormulasOnAnyThreads) {
    const KernelCase c = GetParam();
    SiteValues obsFst, obsTheta;
    sizeSlots(obsFst, c.nSites);
    sizeSlots(obsTheta, c.nSites);
    for (int s = 1; s <= c.nSites; ++s) {
        obsFst[s] = 0.01 * (s % 5);
        obsTheta[s] = 0.005 * (s % 7) - 0.01;
    }
    PermutationTest reference;
    reference.options.nShuffles = c.nShuffles;
    reference.options.referenceKernel = true;
    makeInput(c, reference);
    runShuffles(reference, obsFst, obsTheta, {});
    for (int threads : {1, 3}) {
        PermutationTest test;
        test.options.nShuffles = c.nShuffles;
        test.options.threads = threads;
        test.options.columnBytes = 4096; // several blocks
        makeInput(c, test);
        const PermutationSummary& got = runShuffles(test, obsFst, obsTheta, {});
        const PermutationSummary& want = reference.summary;
        for (int s = 1; s <= c.nSites; ++s) {
            SCOPED_TRACE("site " + std::to_string(s) + ", threads " + std::to_string(threads));
            EXPECT_EQ(bitsOf(got.fst95[s]), bitsOf(want.fst95[s]));
            EXPECT_EQ(bitsOf(got.fst99[s]), bitsOf(want.fst99[s]));
            EXPECT_EQ(bitsOf(got.theta95[s]), bitsOf(want.theta95[s]));
            EXPECT_EQ(bitsOf(got.theta99[s]), bitsOf(want.theta99[s]));
            EXPECT_EQ(bitsOf(got.fstP[s]), bitsOf(want.fstP[s]));
            EXPECT_EQ(bitsOf(got.thetaP[s]), bitsOf(want.thetaP[s]));
            EXPECT_EQ(bitsOf(got.fstPExperimentwise[s]), bitsOf(want.fstPExperimentwise[s]));
            EXPECT_EQ(bitsOf(got.thetaPExperimentwise[s]), bitsOf(want.thetaPExperimentwise[s]));
        }
        EXPECT_EQ(bitsOf(got.fstExperimentwise95), bitsOf(want.fstExperimentwise95));
        EXPECT_EQ(bitsOf(got.fstExperimentwise99), bitsOf(want.fstExperimentwise99));
        EXPECT_EQ(bitsOf(got.thetaExperimentwise95), bitsOf(want.thetaExperimentwise95));
        EXPECT_EQ(bitsOf(got.thetaExperimentwise99), bitsOf(want.thetaExperimentwise99));
        for (int n = 1; n <= c.nShuffles; ++n) {
            EXPECT_EQ(bitsOf(test.maxFst[static_cast<std::size_t>(n)]), bitsOf(reference.maxFst[static_cast<std::size_t>(n)]));
            EXPECT_EQ(bitsOf(test.maxTheta[static_cast<std::size_t>(n)]),
                      bitsOf(reference.maxTheta[static_cast<std::size_t>(n)]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Data, FusedKernel,
    ::testing::Values(
        // Every code: heterozygotes, gaps, missing marks and unknown characters, up to five alleles.
        KernelCase{"every_code", 150, 6, 40, "ACRGTYMWSK1234-.xN", 0, 60},
        // SNPs with gaps and missing genotypes, some sites nearly all missing (populations unscored).
        KernelCase{"snps_nearly_missing", 90, 9, 60, "AGR-.", 4, 60},
        // Populations of 300: frequencies divided, not looked up.
        KernelCase{"large_populations", 600, 2, 20, "CTY.", 3, 20},
        // Runs of SNP sites (two homozygotes and the heterozygote, with and without missing calls),
        // each next to another: the sites worked out side by side.
        KernelCase{"snps_side_by_side", 200, 10, 60, "ACM.", 7, 50},
        // Two individuals per population: nbar of one where one is missing.
        KernelCase{"tiny_populations", 6, 3, 30, "AC.", 0, 40}),
    [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zelvora::testing
