// The pairs' shuffle kernel against the site formulas themselves: on data with missing calls,
// gaps, heterozygotes, several alleles and a site that leaves a population unscored, every
// pair's theta for every shuffle is the plain formula's to rounding; the planes cut for a pair
// count what the run's planes count; the pair's observed values from the allele table are the
// plain formula's on the unshuffled pair; and every thread count gives the same results.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fstats/fstats.hpp"
#include "base/allele_table.hpp"
#include "pairs/pair_kernel.hpp"
#include "pairs/pair_shuffles.hpp"
#include "pairs/pair_values.hpp"
#include "permutation/shuffle_input.hpp"
#include "support/first_pass.hpp"
#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

struct PairsCase {
    const char* name;
    std::vector<int> sizes; // individuals of each population
    int nSites;
    const char* letters;    // drawn evenly at every site, '.' the missing mark
    int nShuffles;
};

void PrintTo(const PairsCase& c, std::ostream* out) { *out << c.name; }

// Labels in runs, population by population; every fifth site is mostly missing.
void makeInput(const PairsCase& c, ShuffleInput& input) {
    std::mt19937 random(7);
    std::vector<std::uint16_t> labels;
    for (std::size_t p = 0; p < c.sizes.size(); ++p)
        labels.insert(labels.end(), static_cast<std::size_t>(c.sizes[p]), static_cast<std::uint16_t>(p + 1));
    std::vector<std::string> genotypes(labels.size());
    const std::string letters = c.letters;
    for (int s = 1; s <= c.nSites; ++s) {
        const std::size_t used = 1 + static_cast<std::size_t>(s) % letters.size();
        for (std::string& genotype : genotypes) {
            char ch = letters[random() % used];
            if (s % 5 == 0 && random() % 4 != 0) ch = '.';
            genotype += ch;
        }
    }
    shuffleInputOf(static_cast<int>(c.sizes.size()), labels, genotypes, c.nSites, input);
}

class PairKernelAgainstFormulas : public ::testing::TestWithParam<PairsCase> {};

TEST_P(PairKernelAgainstFormulas, GivesThePlainThetaOfEveryShuffleOfEveryPair) {
    const PairsCase c = GetParam();
    ShuffleInput input;
    makeInput(c, input);
    RandomStream stream = pairsStream(-2);
    const int nPop = input.nPop;
    int compared = 0;
    for (int p1 = 1; p1 < nPop; ++p1)
        for (int p2 = p1 + 1; p2 <= nPop; ++p2) {
            PairMembers members;
            pairMembers(input.labelOf, p1, p2, members);
            PairKernel kernel;
            preparePairKernel(input.planes, members, kernel);
            const int nRecords = static_cast<int>(members.member.size());
            // The cut planes count, under a mask of the first population, what the run's planes
            // count for it: the popcount kernel on both.
            std::vector<std::uint64_t> allMask, pairMaskWords;
            std::vector<std::uint16_t> twoLabels(input.labelOf.size());
            for (std::size_t i = 0; i < input.labelOf.size(); ++i) twoLabels[i] = input.labelOf[i] == p1 ? 1 : 2;
            buildPopulationMasks(input.planes, twoLabels.data(), 2, allMask);
            buildPopulationMasks(kernel.planes, members.label.data(), 2, pairMaskWords);
            for (int s = 1; s <= input.planes.nSites; ++s) {
                int allCounts[3 * N_CODES] = {}, pairCounts[3 * N_CODES] = {};
                tallySite(input.planes, s, allMask.data(), 2, allCounts);
                tallySite(kernel.planes, s, pairMaskWords.data(), 2, pairCounts);
                int allFirst = 0, pairFirst = 0;
                for (int q = 0; q < planesAt(input.planes, s); ++q) allFirst += allCounts[N_CODES + q];
                for (int q = 0; q < planesAt(kernel.planes, s); ++q) pairFirst += pairCounts[N_CODES + q];
                ASSERT_EQ(pairFirst, allFirst) << "pair " << p1 << "-" << p2 << ", site " << s;
            }
            std::vector<float> key(static_cast<std::size_t>(nRecords) + 1);
            std::vector<int> order;
            KeySortScratch scratch;
            std::vector<std::uint16_t> dealt(static_cast<std::size_t>(nRecords));
            for (int n = 0; n <= c.nShuffles; ++n) {
                // n = 0: the pair as read.
                if (n == 0) {
                    dealt = members.label;
                } else {
                    drawPairKeys(stream, nRecords, key.data());
                    dealPairShuffle(key.data(), members, order, scratch, dealt.data());
                }
                std::vector<std::uint64_t> mask;
                pairMask(kernel, dealt.data(), mask);
                const std::uint64_t* const masks[] = {mask.data()};
                double fast = 0.0;
                pairThetaBatch(kernel, masks, 1, &fast);
                const double plain = pairThetaPlain(kernel, dealt.data());
                ASSERT_EQ(std::isnan(fast), std::isnan(plain)) << "pair " << p1 << "-" << p2 << ", shuffle " << n;
                if (!std::isnan(plain)) {
                    ASSERT_NEAR(fast, plain, 1e-10 * std::max(1.0, std::fabs(plain)))
                        << "pair " << p1 << "-" << p2 << ", shuffle " << n;
                }
                ++compared;
            }
        }
    EXPECT_EQ(compared, nPop * (nPop - 1) / 2 * (c.nShuffles + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Data, PairKernelAgainstFormulas,
    ::testing::Values(PairsCase{"snps_three_populations", {7, 5, 9}, 40, "AGR", 30},
                      PairsCase{"snps_and_missing", {12, 3, 20, 8}, 60, "AGR.", 20},
                      PairsCase{"several_alleles_and_gaps", {10, 14, 6}, 50, "ACGTRYMWSK1234-", 20},
                      PairsCase{"pair_past_one_word", {70, 90}, 30, "CTY.", 10},
                      PairsCase{"pair_past_the_inverse_table", {150, 140}, 15, "AGR.", 5},
                      PairsCase{"two_individuals", {1, 1, 2}, 20, "AGR", 10}),
    [](const auto& info) { return std::string(info.param.name); });

// The observed values of a pair from the allele table, through the site formulas, are the plain
// formula's on the pair as read, and the kernel's to rounding.
TEST(PairObserved, IsThePlainFormulaOnThePairAsRead) {
    FirstPass run;
    runFirstPass(fixturePath("generated-6-populations-20-sites.txt"), run);
    PairsResults results;
    observePairs(*run.tables, genotypeSource(*run.tables), 3, results);
    const PlainRecords records = plainRecords(fixturePath("generated-6-populations-20-sites.txt"));
    std::vector<std::uint16_t> labels;
    for (std::size_t i = 0; i < records.names.size(); ++i) {
        const bool next = i == 0 || records.names[i] != records.names[i - 1];
        labels.push_back(static_cast<std::uint16_t>((labels.empty() ? 0 : labels.back()) + (next ? 1 : 0)));
    }
    ShuffleInput input;
    shuffleInputOf(run.populations().nPop, labels, records.genotypes, records.nSites, input);
    ASSERT_EQ(results.nPairs, 15);
    for (int y = 1; y <= results.nPairs; ++y) {
        const PairValues& pair = results.pair[static_cast<std::size_t>(y)];
        ASSERT_EQ(pairIndex(6, pair.p1, pair.p2), y);
        PairMembers members;
        pairMembers(input.labelOf, pair.p1, pair.p2, members);
        EXPECT_EQ(members.n1, pair.n1);
        EXPECT_EQ(members.n2, pair.n2);
        PairKernel kernel;
        preparePairKernel(input.planes, members, kernel);
        EXPECT_DOUBLE_EQ(pairThetaPlain(kernel, members.label.data()), pair.theta) << pair.p1 << "-" << pair.p2;
        std::vector<std::uint64_t> mask;
        pairMask(kernel, members.label.data(), mask);
        const std::uint64_t* const masks[] = {mask.data()};
        double fast = 0.0;
        pairThetaBatch(kernel, masks, 1, &fast);
        EXPECT_NEAR(fast, pair.theta, 1e-12) << pair.p1 << "-" << pair.p2;
    }
}

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// The keys are drawn on one thread and each shuffle summed in site order: the same bits on any
// number of threads, batches split however the threads take them.
TEST(PairShuffles, GiveTheSameBitsOnAnyNumberOfThreads) {
    ShuffleInput input;
    makeInput({"threads", {9, 12, 7, 10}, 45, "AGR.", 0}, input);
    PairsResults first;
    for (int threads : {1, 2, 5}) {
        PairsResults results;
        results.nPop = 4;
        results.nPairs = 6;
        results.pair.assign(7, PairValues{});
        for (int p1 = 1; p1 < 4; ++p1)
            for (int p2 = p1 + 1; p2 <= 4; ++p2) {
                PairValues& pair = results.pair[static_cast<std::size_t>(pairIndex(4, p1, p2))];
                pair.p1 = p1;
                pair.p2 = p2;
                pair.theta = 0.01;
            }
        PairsTestOptions options;
        options.nShuffles = 203; // batches that do not divide it
        options.threads = threads;
        runPairShuffles(input, options, results);
        ASSERT_TRUE(results.permutationRan);
        if (threads == 1) {
            first = results;
            continue;
        }
        for (int y = 1; y <= 6; ++y) {
            const PairValues& a = first.pair[static_cast<std::size_t>(y)];
            const PairValues& b = results.pair[static_cast<std::size_t>(y)];
            EXPECT_EQ(bitsOf(a.theta95), bitsOf(b.theta95)) << threads << " threads, pair " << y;
            EXPECT_EQ(bitsOf(a.theta99), bitsOf(b.theta99)) << threads << " threads, pair " << y;
            EXPECT_EQ(bitsOf(a.thetaP), bitsOf(b.thetaP)) << threads << " threads, pair " << y;
        }
    }
}

} // namespace
} // namespace zelvora::testing

namespace zelvora::testing {
namespace {

// The pairs draw from the stream the main test starts for the same seed, a key per record: the
// one pair of two populations is dealt exactly as the main test deals the data set.
TEST(PairShuffles, OfTwoPopulationsAreTheMainTestsShuffles) {
    ShuffleInput input;
    makeInput({"two", {13, 9}, 4, "AGR", 0}, input);
    for (std::int32_t seed : {-2, 5}) {
        ShuffleDeck deck;
        drawShuffles(input.labelOf, 300, seed, deck, 3);
        PairMembers members;
        pairMembers(input.labelOf, 1, 2, members);
        RandomStream stream = pairsStream(seed);
        std::vector<float> key(23);
        std::vector<int> order;
        KeySortScratch scratch;
        std::vector<std::uint16_t> dealt(22);
        for (int n = 1; n <= 300; ++n) {
            drawPairKeys(stream, 22, key.data());
            dealPairShuffle(key.data(), members, order, scratch, dealt.data());
            ASSERT_EQ(dealt, std::vector<std::uint16_t>(deck.shuffle(n), deck.shuffle(n) + 22))
                << "seed " << seed << ", shuffle " << n;
        }
    }
}

} // namespace
} // namespace zelvora::testing
