// Two-allele sites from two sums per shuffle, under the guard: what it keeps is the site formulas'
// own stored values and maxima, bit for bit, and where a value lies too near a rounding boundary
// it says so. Checked on values set at the boundaries, per site and shuffle against the formulas
// (each version this processor runs), and in the whole test from 2 to 200 populations.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "permutation/permutation_engine.hpp"
#include "permutation/result_format.hpp"
#include "permutation/shuffle_statistics.hpp"
#include "permutation/two_allele_sums.hpp"
#include "permutation/detail/site_lanes.hpp"

namespace zelvora::testing {
namespace {

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }
std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// The maximum as the shuffle job raises it.
float raisedFrom(float maximum, double value) { return maximum < value ? static_cast<float>(value) : maximum; }

// Points across [value - bound, value + bound], its ends included.
std::vector<double> pointsWithin(double value, double bound) {
    std::vector<double> points;
    for (int k = -8; k <= 8; ++k) points.push_back(value + bound * k / 8.0);
    points.push_back(std::nextafter(value - bound, value));
    points.push_back(std::nextafter(value + bound, value));
    return points;
}

struct GuardCase {
    const char* what;
    double value;
    double bound;
    bool clear; // whether the stored form is one for the whole interval
};

TEST(TwoAlleleGuard, StoredFormIsDecidedOnlyWhereNoBoundaryIsNear) {
    const double half = 0.0123455; // the nearest double to a six-decimal tie's neighbourhood
    const GuardCase cases[] = {
        {"plain value, small bound", 0.0431234567, 1e-12, true},
        {"negative value", -0.0212121212, 1e-12, true},
        {"just below a half millionth", half - 3e-12, 1e-12, true},
        {"a half millionth within the bound", half, 1e-12, false},
        {"a half millionth at the bound's edge", half + 1e-12, 2e-12, false},
        {"tiny positive, stored as +0", 3e-7, 1e-12, true},
        {"tiny negative, stored as -0", -3e-7, 1e-12, true},
        {"zero within the bound: its sign undecided", 1e-13, 1e-12, false},
        {"exact zero", 0.0, 1e-15, false},
        {"near the text path's limit", 15.9999999, 1e-6, false},
        {"past it", 20.5, 1e-12, false},
        {"a bound wider than a millionth", 0.3, 2e-6, false},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.what);
        float stored = 0;
        ASSERT_EQ(storedIfClear(c.value, c.bound, stored), c.clear);
        if (!c.clear) continue;
        for (double x : pointsWithin(c.value, c.bound)) EXPECT_EQ(bitsOf(resultValueAsStored(x)), bitsOf(stored)) << x;
    }
}

TEST(TwoAlleleGuard, FloatAndMaximumAreDecidedOnlyWhereNoBoundaryIsNear) {
    const float f = 0.0625f;
    const double midpoint = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 1.0f))) / 2;
    const GuardCase floats[] = {
        {"between two floats' midpoints", 0.0625 + 1e-12, 1e-13, true},
        {"a midpoint within the bound", midpoint, 1e-15, false},
        {"zero within the bound", 0.0, 1e-15, false},
        {"negative", -0.3, 1e-14, true},
    };
    for (const GuardCase& c : floats) {
        SCOPED_TRACE(c.what);
        float rounded = 0;
        ASSERT_EQ(floatIfClear(c.value, c.bound, rounded), c.clear);
        if (!c.clear) continue;
        for (double x : pointsWithin(c.value, c.bound)) EXPECT_EQ(bitsOf(static_cast<float>(x)), bitsOf(rounded)) << x;
    }
    // The maximum as the kernel raises it: "if (max < exact) max = float(exact)" for every exact value.
    struct MaximumCase {
        const char* what;
        float maximum;
        double value, bound;
        bool decided;
    };
    const MaximumCase maxima[] = {
        {"far below", 0.5f, 0.1, 1e-12, true},
        {"far above", 0.1f, 0.5, 1e-12, true},
        {"the maximum within the bound", 0.25f, 0.25, 1e-12, false},
        {"just above a tie of floats", -1.0f, midpoint, 1e-15, false},
        {"equal at the bound's top", 0.25f, 0.25 - 1e-12, 1e-12, true},
    };
    for (const MaximumCase& c : maxima) {
        SCOPED_TRACE(c.what);
        float raised = c.maximum;
        ASSERT_EQ(raiseIfClear(c.value, c.bound, raised), c.decided);
        if (!c.decided) continue;
        for (double x : pointsWithin(c.value, c.bound)) {
            EXPECT_EQ(bitsOf(raisedFrom(c.maximum, x)), bitsOf(raised)) << x;
        }
    }
}

struct DataCase {
    const char* name;
    int nIndividuals;
    int nPop;
    int nSites;
    const char* letters;    // drawn at every site from a prefix of at least two letters
    int mostlyMissingEvery; // every such site is 90% missing (0: none)
    int nShuffles;
};

void PrintTo(const DataCase& c, std::ostream* out) { *out << c.name; }

// Sites of drifted frequencies: each population's own chance of each letter, so that the values
// spread as a real scan's do, with some sites near fixation.
void makeInput(const DataCase& c, PermutationTest& test) {
    std::mt19937 random(5);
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
            const double p = share[labels[static_cast<std::size_t>(i)]];
            std::size_t k = u < p ? 0 : 1 + static_cast<std::size_t>(random() % (used - 1));
            char ch = letters[k];
            if (mostlyMissing && random() % 10 != 0) ch = '.';
            genotypes[static_cast<std::size_t>(i)] += ch;
        }
    }
    shuffleInputOf(c.nPop, labels, genotypes, c.nSites, test.input);
}

class TwoAlleleData : public ::testing::TestWithParam<DataCase> {};

// Every version of the sums and of the lanes, per site and shuffle: a clear lane's stored values
// are the formulas' own, and the sums agree across versions.
TEST_P(TwoAlleleData, ClearLanesHoldTheFormulasStoredValuesInEveryVersion) {
    const DataCase c = GetParam();
    PermutationTest test;
    test.options.nShuffles = c.nShuffles;
    makeInput(c, test);
    SiteValues obs;
    sizeSlots(obs, c.nSites);
    runShuffles(test, obs, obs, {}); // draws the deck and plans the sites
    ShuffleWorker worker;
    sizeWorker(worker, c.nPop, test.input.planes.nWords);
    std::vector<std::uint64_t> mask;
    const std::vector<SiteLaneVersion> tallies = siteLaneVersionsHere();
    const std::vector<LanesVersion> lanes = lanesVersionsHere();
    SiteLanePlanes laneBlock;
    buildSiteLanes(test.input.planes, test.twoAllele, 1, c.nSites, laneBlock);
    const double* const inverse = test.twoAllele.inverseOf.data();
    int usable = 0, clear = 0;
    for (int n = 1; n <= c.nShuffles; ++n) {
        buildPopulationMasks(test.input.planes, test.deck.shuffle(n), c.nPop, mask);
        for (int s = 1; s + SITE_LANES - 1 <= c.nSites; s += SITE_LANES) {
            alignas(64) double squares[SITE_LANES] = {}, ratioSum[SITE_LANES] = {};
            ShuffleSiteValues want[SITE_LANES];
            for (const SiteLaneVersion& version : tallies) {
                alignas(64) double sq[SITE_LANES], ratio[SITE_LANES];
                version.sums(laneBlock, (s - 1) / SITE_LANES, mask.data(), c.nPop, inverse, sq, ratio);
                for (int j = 0; j < SITE_LANES; ++j) {
                    if (test.twoAllele.usable[static_cast<std::size_t>(s + j)] == 0) continue;
                    // Against the sums of the plain counts: the squares exactly, x^2 / n in any order.
                    tallySiteReference(test.input.planes, s + j, test.deck.shuffle(n), c.nPop, worker.counts.data());
                    double plainSquares = 0, plainRatio = 0;
                    twoAlleleSums(test.twoAllele, s + j, worker.counts.data(), plainSquares, plainRatio);
                    ASSERT_EQ(sq[j], plainSquares) << version.name << ", shuffle " << n << ", site " << s + j;
                    ASSERT_NEAR(ratio[j], plainRatio, 1e-12 * plainRatio)
                        << version.name << ", shuffle " << n << ", site " << s + j;
                    squares[j] = sq[j];
                    ratioSum[j] = ratio[j];
                }
            }
            for (int j = 0; j < SITE_LANES; ++j) {
                tallySite(test.input.planes, s + j, mask.data(), c.nPop, worker.counts.data());
                shuffleSiteValues(test, s + j, worker.counts.data(), worker, want[j]);
                usable += test.twoAllele.usable[static_cast<std::size_t>(s + j)];
            }
            for (const LanesVersion& version : lanes) {
                GuardedLanes guarded;
                version.lanes(test.twoAllele, s, squares, ratioSum, guarded);
                for (int j = 0; j < SITE_LANES; ++j) {
                    if (test.twoAllele.usable[static_cast<std::size_t>(s + j)] == 0) continue;
                    float fst = 0, theta = 0, maxFst = -1, maxTheta = -1;
                    if (!keepIfClear(guarded, j, fst, theta, maxFst, maxTheta)) continue;
                    ++clear;
                    SCOPED_TRACE(std::string(version.name) + ", shuffle " + std::to_string(n) + ", site " +
                                 std::to_string(s + j));
                    ASSERT_EQ(bitsOf(fst), bitsOf(resultValueAsStored(want[j].fst))) << want[j].fst;
                    ASSERT_EQ(bitsOf(theta), bitsOf(resultValueAsStored(want[j].theta))) << want[j].theta;
                    ASSERT_EQ(bitsOf(maxFst), bitsOf(raisedFrom(-1.0f, want[j].fst)));
                    ASSERT_EQ(bitsOf(maxTheta), bitsOf(raisedFrom(-1.0f, want[j].theta)));
                }
            }
        }
    }
    EXPECT_GT(usable, 0);
    EXPECT_GT(clear, 0);
}

// The whole test (points, p-values, maxima) against the formulas' path, on one thread and three.
TEST_P(TwoAlleleData, GivesTheWholeTestOfTheFormulas) {
    const DataCase c = GetParam();
    SiteValues obsFst, obsTheta;
    sizeSlots(obsFst, c.nSites);
    sizeSlots(obsTheta, c.nSites);
    for (int s = 1; s <= c.nSites; ++s) {
        obsFst[s] = 0.004 * (s % 9);
        obsTheta[s] = 0.003 * (s % 11) - 0.01;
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
        test.options.columnBytes = 8192; // several blocks
        makeInput(c, test);
        const PermutationSummary& got = runShuffles(test, obsFst, obsTheta, {});
        const PermutationSummary& want = reference.summary;
        EXPECT_GT(test.guardedValues, 0) << "the two sums' path was taken";
        EXPECT_LT(test.guardTaken, test.guardedValues / 4 + 1) << "the guard fires only now and then";
        for (int s = 1; s <= c.nSites; ++s) {
            SCOPED_TRACE("site " + std::to_string(s) + ", threads " + std::to_string(threads));
            ASSERT_EQ(bitsOf(got.fst95[s]), bitsOf(want.fst95[s]));
            ASSERT_EQ(bitsOf(got.fst99[s]), bitsOf(want.fst99[s]));
            ASSERT_EQ(bitsOf(got.theta95[s]), bitsOf(want.theta95[s]));
            ASSERT_EQ(bitsOf(got.theta99[s]), bitsOf(want.theta99[s]));
            ASSERT_EQ(bitsOf(got.fstP[s]), bitsOf(want.fstP[s]));
            ASSERT_EQ(bitsOf(got.thetaP[s]), bitsOf(want.thetaP[s]));
            ASSERT_EQ(bitsOf(got.fstPExperimentwise[s]), bitsOf(want.fstPExperimentwise[s]));
            ASSERT_EQ(bitsOf(got.thetaPExperimentwise[s]), bitsOf(want.thetaPExperimentwise[s]));
        }
        for (int n = 1; n <= c.nShuffles; ++n) {
            ASSERT_EQ(bitsOf(test.maxFst[static_cast<std::size_t>(n)]),
                      bitsOf(reference.maxFst[static_cast<std::size_t>(n)]));
            ASSERT_EQ(bitsOf(test.maxTheta[static_cast<std::size_t>(n)]),
                      bitsOf(reference.maxTheta[static_cast<std::size_t>(n)]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Data, TwoAlleleData,
    ::testing::Values(
        // SNPs (A, C and their heterozygote M) with missing calls, two to 200 populations: the
        // tally in lanes up to 8 and 16, the counts' path past them.
        DataCase{"snps_2_populations", 40, 2, 48, "ACM.", 0, 60},
        DataCase{"snps_10_populations", 200, 10, 64, "ACM.", 6, 60},
        DataCase{"snps_17_populations", 170, 17, 48, "ACM.", 0, 40},
        DataCase{"snps_64_populations", 256, 64, 32, "ACM.", 0, 30},
        DataCase{"snps_200_populations", 600, 200, 24, "ACM.", 0, 20},
        // Several alleles at most sites (the formulas' path) between two-allele ones.
        DataCase{"multi_allelic", 120, 5, 48, "ACGTRY.", 0, 50},
        // Sites nine tenths missing: populations unscored in many shuffles.
        DataCase{"missing_heavy", 150, 6, 48, "AGR.", 2, 60},
        // Two individuals a population: ties, zeros and values on the boundaries (the guard taken).
        DataCase{"tiny_populations", 12, 6, 40, "AC", 0, 80},
        // Two homozygotes only (two planes) and one homozygote with the heterozygote.
        DataCase{"two_planes", 90, 3, 40, "AC", 0, 60},
        DataCase{"homozygote_and_heterozygote", 90, 3, 40, "AM", 0, 60}),
    [](const ::testing::TestParamInfo<DataCase>& info) { return std::string(info.param.name); });

// Tiny populations put values on the boundaries: there the guard must send sites the formulas' way.
TEST(TwoAlleleGuard, FiresOnDataWhoseValuesSitOnBoundaries) {
    PermutationTest test;
    test.options.nShuffles = 80;
    makeInput(DataCase{"tiny", 12, 6, 40, "AC", 0, 80}, test);
    SiteValues obs;
    sizeSlots(obs, 40);
    runShuffles(test, obs, obs, {});
    EXPECT_GT(test.guardTaken, 0);
}

} // namespace
} // namespace zelvora::testing
