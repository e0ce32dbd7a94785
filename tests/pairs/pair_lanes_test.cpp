// The pairs' shuffles through the vector lanes against the kernel they stand in for: every
// version's theta (and Hudson's Fst) lies within its bound of the kernel's value of the same shuffle; the guard's
// decisions (the tie line, the values that may stand at a point's rank) are those of exact
// values; and a whole test through the lanes writes the points and p-values of the kernel alone,
// bit for bit, on pairs of every size, with missing calls, several alleles and 200 populations.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "pairs/detail/pair_guard.hpp"
#include "pairs/detail/pair_hudson.hpp"
#include "pairs/detail/pair_hudson_lanes.hpp"
#include "pairs/pair_kernel.hpp"
#include "pairs/detail/pair_lanes.hpp"
#include "pairs/pair_shuffles.hpp"
#include "pairs/pair_values.hpp"
#include "permutation/shuffle_input.hpp"

namespace zelvora::testing {
namespace {

struct LanesCase {
    const char* name;
    std::vector<int> sizes; // individuals of each population
    int nSites;
    const char* letters;    // drawn at every site from its first few, '.' the missing mark
    double missing;         // the share of calls made missing
    int nShuffles;
};

void PrintTo(const LanesCase& c, std::ostream* out) { *out << c.name; }

void makeInput(const LanesCase& c, ShuffleInput& input) {
    std::mt19937 random(13);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<std::uint16_t> labels;
    for (std::size_t p = 0; p < c.sizes.size(); ++p)
        labels.insert(labels.end(), static_cast<std::size_t>(c.sizes[p]), static_cast<std::uint16_t>(p + 1));
    std::vector<std::string> genotypes(labels.size());
    const std::string letters = c.letters;
    for (int s = 1; s <= c.nSites; ++s) {
        const std::size_t used = 1 + static_cast<std::size_t>(s) % letters.size();
        for (std::string& genotype : genotypes)
            genotype += uniform(random) < c.missing ? '.' : letters[random() % used];
    }
    shuffleInputOf(static_cast<int>(c.sizes.size()), labels, genotypes, c.nSites, input);
}

std::vector<int> populationsOf(int count, int smallest, int largest) {
    std::vector<int> sizes;
    for (int p = 0; p < count; ++p) sizes.push_back(smallest + p % (largest - smallest + 1));
    return sizes;
}

const LanesCase CASES[] = {
    {"two_populations", {9, 7}, 60, "AGR", 0.0, 200},
    {"unequal_with_missing_calls", {3, 40, 12}, 80, "AGR", 0.1, 100},
    {"missing_heavy", {10, 14}, 80, "AGR", 0.45, 200},
    {"several_alleles_and_gaps", {10, 14, 6}, 60, "ACGTRYMWSK1234-", 0.05, 100},
    {"tiny_populations", {1, 1, 2, 1}, 40, "AGR", 0.1, 100},
    {"past_four_words", {150, 170}, 30, "CTY", 0.05, 40},
    {"nothing_varies", {6, 5}, 20, "A", 0.1, 30},
    {"two_hundred_populations", populationsOf(200, 1, 3), 12, "AGR", 0.05, 8},
};

// Hudson's Fst of the shuffles, every version of its lanes against the sites one by one.
void checkHudson(const PairKernel& kernel, const PairMembers& members, const std::uint64_t* const* first, int count,
                 int& clear) {
    PairHudson hudson;
    preparePairHudson(kernel, hudson);
    PairHudsonLanes lanes;
    preparePairHudsonLanes(kernel, hudson, members.n1, lanes);
    for (const PairHudsonLaneVersion& version : pairHudsonLaneVersionsHere()) {
        PairFastSums sums[PAIR_BATCH_MAX];
        version.sums(kernel, hudson, lanes, first, count, sums);
        for (int b = 0; b < count; ++b) {
            const double exact = pairHudsonOfShuffle(kernel, hudson, first[b]);
            double fst = 0.0, bound = 0.0;
            if (!pairHudsonOfSums(lanes, sums[b], fst, bound)) continue;
            ++clear;
            ASSERT_FALSE(std::isnan(exact)) << version.name;
            ASSERT_LE(std::fabs(fst - exact), bound) << "Hudson, " << version.name << ", pair " << members.p1 << "-"
                                                     << members.p2;
            ASSERT_LT(bound, 1e-9 * std::max(1.0, std::fabs(exact))) << version.name;
        }
    }
}

class PairLanesAgainstKernel : public ::testing::TestWithParam<LanesCase> {};

// Every version's theta lies within its bound of the kernel's, where it claims one; and it does
// claim one for nearly every shuffle of pairs whose sites vary.
TEST_P(PairLanesAgainstKernel, LieWithinTheirBoundOfTheKernelsTheta) {
    const LanesCase c = GetParam();
    ShuffleInput input;
    makeInput(c, input);
    const int nPop = input.nPop;
    const int step = nPop > 20 ? 37 : 1; // of 200 populations, a spread of the pairs
    for (const PairLaneVersion& version : pairLaneVersionsHere()) {
        RandomStream stream = pairsStream(-2);
        int clear = 0, compared = 0, hudsonClear = 0;
        for (int p1 = 1; p1 < nPop; p1 += step)
            for (int p2 = p1 + 1; p2 <= nPop; p2 += step) {
                PairMembers members;
                pairMembers(input.labelOf, p1, p2, members);
                PairKernel kernel;
                preparePairKernel(input.planes, members, kernel);
                PairLanes lanes;
                preparePairLanes(kernel, members.n1, lanes);
                const int nRecords = static_cast<int>(members.member.size());
                std::vector<float> key(static_cast<std::size_t>(nRecords) + 1);
                std::vector<int> order;
                KeySortScratch scratch;
                std::vector<std::uint16_t> dealt(static_cast<std::size_t>(nRecords));
                std::vector<std::vector<std::uint64_t>> masks(PAIR_BATCH_MAX);
                for (int done = 0; done < c.nShuffles; done += PAIR_BATCH_MAX) {
                    const int count = std::min(PAIR_BATCH_MAX, c.nShuffles - done);
                    const std::uint64_t* all[PAIR_BATCH_MAX];
                    const std::uint64_t* first[PAIR_BATCH_MAX];
                    for (int b = 0; b < count; ++b) {
                        drawPairKeys(stream, nRecords, key.data());
                        dealPairShuffle(key.data(), members, order, scratch, dealt.data());
                        pairMask(kernel, dealt.data(), masks[static_cast<std::size_t>(b)]);
                        all[b] = masks[static_cast<std::size_t>(b)].data();
                        first[b] = all[b] + kernel.planes.nWords;
                    }
                    double exact[PAIR_BATCH_MAX];
                    PairFastSums sums[PAIR_BATCH_MAX];
                    pairThetaBatch(kernel, all, count, exact);
                    version.sums(kernel, lanes, first, count, sums);
                    checkHudson(kernel, members, first, count, hudsonClear);
                    for (int b = 0; b < count; ++b) {
                        ++compared;
                        double theta = 0.0, bound = 0.0;
                        if (!pairThetaOfSums(lanes, sums[b], theta, bound)) continue;
                        ++clear;
                        ASSERT_FALSE(std::isnan(exact[b])) << version.name << ", pair " << p1 << "-" << p2;
                        ASSERT_LE(std::fabs(theta - exact[b]), bound)
                            << version.name << ", pair " << p1 << "-" << p2 << ", shuffle " << done + b + 1;
                        ASSERT_LT(bound, 1e-9 * std::max(1.0, std::fabs(exact[b]))) << version.name;
                    }
                }
            }
        // Pairs of two individuals or fewer have no sites that enter: undefined, the kernel's way.
        const std::string name = c.name;
        if (name != "nothing_varies") {
            EXPECT_GT(hudsonClear, 0) << version.name;
        }
        if (name == "nothing_varies") {
            EXPECT_EQ(clear, 0) << version.name; // no denominator: the kernel says undefined
        } else if (name == "tiny_populations" || name == "two_hundred_populations") {
            EXPECT_GT(clear, 0) << version.name;
        } else {
            EXPECT_GT(clear, compared * 9 / 10) << version.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Data, PairLanesAgainstKernel, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// Observed values as observePairs leaves them, from the kernel on the pair as read.
PairsResults observedPairs(const ShuffleInput& input) {
    PairsResults results;
    results.nPop = input.nPop;
    results.nPairs = input.nPop * (input.nPop - 1) / 2;
    results.pair.assign(static_cast<std::size_t>(results.nPairs) + 1, PairValues{});
    for (int p1 = 1; p1 < input.nPop; ++p1)
        for (int p2 = p1 + 1; p2 <= input.nPop; ++p2) {
            PairValues& pair = results.pair[static_cast<std::size_t>(pairIndex(input.nPop, p1, p2))];
            pair.p1 = p1;
            pair.p2 = p2;
            PairMembers members;
            pairMembers(input.labelOf, p1, p2, members);
            PairKernel kernel;
            preparePairKernel(input.planes, members, kernel);
            pair.theta = pairThetaPlain(kernel, members.label.data());
            PairHudson hudson;
            preparePairHudson(kernel, hudson);
            std::vector<std::uint64_t> mask;
            pairMask(kernel, members.label.data(), mask);
            pair.hudsonFst = pairHudsonOfShuffle(kernel, hudson, mask.data() + kernel.planes.nWords);
        }
    return results;
}

class PairShufflesThroughLanes : public ::testing::TestWithParam<LanesCase> {};

TEST_P(PairShufflesThroughLanes, WriteTheKernelsPointsAndPBitForBit) {
    const LanesCase c = GetParam();
    ShuffleInput input;
    makeInput(c, input);
    const PairsResults observed = observedPairs(input);
    PairsTestOptions options;
    options.nShuffles = c.nShuffles + 3; // batches that do not divide it
    options.kernelOnly = true;
    options.hudson = true;
    PairsResults reference = observed;
    runPairShuffles(input, options, reference);
    for (int threads : {1, 3}) {
        PairsResults results = observed;
        PairGuardCounts counts;
        options.kernelOnly = false;
        options.threads = threads;
        options.guardCounts = &counts;
        runPairShuffles(input, options, results);
        for (int y = 1; y <= results.nPairs; ++y) {
            const PairValues& a = reference.pair[static_cast<std::size_t>(y)];
            const PairValues& b = results.pair[static_cast<std::size_t>(y)];
            ASSERT_EQ(bitsOf(a.theta95), bitsOf(b.theta95)) << threads << " threads, pair " << y;
            ASSERT_EQ(bitsOf(a.theta99), bitsOf(b.theta99)) << threads << " threads, pair " << y;
            ASSERT_EQ(bitsOf(a.thetaP), bitsOf(b.thetaP)) << threads << " threads, pair " << y;
            ASSERT_EQ(bitsOf(a.hudsonP), bitsOf(b.hudsonP)) << threads << " threads, pair " << y;
        }
        EXPECT_EQ(counts.lanes + counts.kernel, static_cast<std::int64_t>(results.nPairs) * options.nShuffles);
        // The kernel works out at least the points' values (unless nothing has a value).
        if (std::string(c.name) != "nothing_varies") {
            EXPECT_GT(counts.kernel, 0) << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Data, PairShufflesThroughLanes, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Many shuffles equal the pair's theta in exact arithmetic where few genotypes are dealt among
// few individuals: the lanes and the kernel rank and count them alike.
TEST(PairShufflesThroughLanes, CountTiesAsTheKernelDoes) {
    ShuffleInput input;
    std::vector<std::uint16_t> labels = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
    const std::vector<std::string> genotypes = {"MMCM", "CMMA", "MAMM", "AMCM", "MMMA", "CMAM",
                                                "MCMM", "AMMC", "M.MM", "MMAC", ".MMM"};
    shuffleInputOf(3, labels, genotypes, 4, input);
    const PairsResults observed = observedPairs(input);
    PairsTestOptions options;
    options.nShuffles = 999;
    options.kernelOnly = true;
    PairsResults reference = observed;
    runPairShuffles(input, options, reference);
    options.kernelOnly = false;
    PairsResults results = observed;
    runPairShuffles(input, options, results);
    for (int y = 1; y <= 3; ++y) {
        const PairValues& a = reference.pair[static_cast<std::size_t>(y)];
        const PairValues& b = results.pair[static_cast<std::size_t>(y)];
        EXPECT_EQ(bitsOf(a.theta95), bitsOf(b.theta95)) << "pair " << y;
        EXPECT_EQ(bitsOf(a.theta99), bitsOf(b.theta99)) << "pair " << y;
        EXPECT_EQ(bitsOf(a.thetaP), bitsOf(b.thetaP)) << "pair " << y;
    }
}

// A value counts toward p from the observed less the tie tolerance on: clear only where every
// value within the bound lies on one side of that line.
TEST(PairGuard, CountIsClearOnlyAwayFromTheTieLine) {
    const double observed = 0.125, line = observed - PAIR_TIE_TOLERANCE;
    const struct {
        double theta, bound;
        bool clear;
    } cases[] = {
        {0.2, 1e-12, true},                   // far above
        {0.01, 1e-12, true},                  // far below
        {observed, 1e-12, true},              // tied with the observed
        {line + 1e-12, 1e-13, true},          // just above the line, the bound short of it
        {line - 1e-12, 1e-13, true},          // just below
        {line + 1e-13, 1e-12, false},         // the bound reaches over the line
        {line - 1e-13, 1e-12, false},
        {line, 0.0, false},                   // on the line, rounding decides
        {observed + 1e-12, 1.0, false},       // a bound wider than everything
    };
    for (const auto& c : cases)
        EXPECT_EQ(pairCountIsClear(c.theta, c.bound, observed), c.clear) << c.theta << " +- " << c.bound;
    EXPECT_TRUE(pairCountIsClear(line, 1.0, std::numeric_limits<double>::quiet_NaN())); // p is undefined anyway
}

// Whatever the bounds (within which each exact value lies), the value at a rank once settled is
// the exact values' at that rank; values left unsettled keep their side of it.
TEST(PairGuard, SettledRankIsTheExactValuesRank) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    int settledInAll = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 1 + static_cast<int>(random() % 60);
        std::vector<double> exact(static_cast<std::size_t>(n) + 1), theta(exact.size()), bound(exact.size());
        // Few distinct values, so that ranges overlap and ties are common.
        for (int i = 1; i <= n; ++i) {
            const auto at = static_cast<std::size_t>(i);
            exact[at] = random() % 9 == 0 ? std::nan("") : static_cast<double>(random() % 7) / 8;
            bound[at] = std::isnan(exact[at]) || random() % 5 == 0 ? 0.0 : uniform(random) * 0.3;
            theta[at] = exact[at] + (2 * uniform(random) - 1) * bound[at];
        }
        std::vector<double> sorted(exact.begin() + 1, exact.end());
        sorted.erase(std::remove_if(sorted.begin(), sorted.end(), [](double v) { return std::isnan(v); }), sorted.end());
        std::sort(sorted.begin(), sorted.end());
        const int rank = 1 + static_cast<int>(random() % static_cast<unsigned>(n + 1)); // may pass the numbers
        int calls = 0;
        const int settled = settleRank(theta, bound, n, rank, [&](int i) {
            ++calls;
            return exact[static_cast<std::size_t>(i)];
        });
        ASSERT_EQ(settled, calls);
        settledInAll += settled;
        if (rank > static_cast<int>(sorted.size())) {
            EXPECT_EQ(settled, 0) << "trial " << trial;
            continue;
        }
        std::vector<double> after(theta.begin() + 1, theta.end());
        after.erase(std::remove_if(after.begin(), after.end(), [](double v) { return std::isnan(v); }), after.end());
        std::sort(after.begin(), after.end());
        ASSERT_EQ(after[static_cast<std::size_t>(rank) - 1], sorted[static_cast<std::size_t>(rank) - 1]) << "trial " << trial;
    }
    EXPECT_GT(settledInAll, 0);
}

} // namespace
} // namespace zelvora::testing
