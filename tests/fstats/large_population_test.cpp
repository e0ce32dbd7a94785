// Populations larger than the square root of the largest int: the sum of squared sample sizes
// and the gene copies of a population must be counted without overflow, so that nc, theta and
// the frequencies stay right however many records the first pass reads.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "fstats/fstats.hpp"
#include "base/allele_table.hpp"
#include "support/test_support.hpp"

namespace zelvora {
namespace {

// n records "big A", then a second population of two, A and R: one site where the large
// population is fixed for A and the small one carries three copies of A and one of G.
std::string largePopulationFile(int n) {
    std::string text = "Large population\n" + std::to_string(n + 2) + "\n1\n7\n";
    text.reserve(text.size() + static_cast<std::size_t>(n) * 6 + 32);
    for (int i = 0; i < n; ++i) text += "big A\n";
    return text + "small A\nsmall R\n";
}

// The site's lines as the report prints them. Theta from exact fractions (Weir and Cockerham's
// a, b and c with n = (n, 2), pA = (1, 3/4), one heterozygote for A and G):
//   n = 46340: 24878114828559 / 24884557108039 = 0.99974111...
//   n = 46341: 49759450866367 / 49772335981417 = 0.99974112...
// 46341 squared is 2147488281, past INT_MAX: in int arithmetic the same site gave 0.1429.
struct Boundary {
    const char* name;
    int n;
    const char* alleleLines;
};

void PrintTo(const Boundary& b, std::ostream* os) { *os << b.name; }

const Boundary BOUNDARIES[] = {
    {"JustBelow", 46340,
     " A   1.0000 23170.2500( 1)   0.0000   0.2500   0.9997  1.0000  0.7500\n"
     " G   0.0000 23170.2500( 1)   0.0000   0.2500   0.9997  0.0000  0.2500\n"},
    {"JustAbove", 46341,
     " A   1.0000 23170.7500( 1)   0.0000   0.2500   0.9997  1.0000  0.7500\n"
     " G   0.0000 23170.7500( 1)   0.0000   0.2500   0.9997  0.0000  0.2500\n"},
};

class LargePopulation : public ::testing::TestWithParam<Boundary> {};

TEST_P(LargePopulation, GivesTheExactTheta) {
    const Boundary& b = GetParam();
    testing::TempDir dir;
    testing::writeFile(dir / "in.txt", largePopulationFile(b.n));
    testing::RunResult run = testing::runProgram("in.txt\nout.txt\n0\n", dir.path);
    EXPECT_EQ(run.exitStatus, 0) << run.console;
    EXPECT_EQ(run.errors, "") << "sanitizer or runtime report";
    const std::string report = testing::readFile(dir / "out.txt");
    EXPECT_NE(report.find(" big\t\t\t\t(" + std::to_string(b.n) + ")\n"), std::string::npos) << report;
    EXPECT_NE(report.find(std::string("segsite:7  \n") + b.alleleLines), std::string::npos) << report;
    EXPECT_NE(report.find("\n" + std::string(53, ' ') + "0.2500  0.9997\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Average over all segregating sites:   0.2500  0.9997\n"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(FStatistics, LargePopulation, ::testing::ValuesIn(BOUNDARIES),
                         [](const auto& info) { return std::string(info.param.name); });

// The sum of squares as the statistics take it, beside the exact value.
TEST(SiteSizes, SquaresSampleSizesPastTheIntRange) {
    PopSiteInts nScored{};
    nScored[1][1] = 46341;
    nScored[2][1] = 2;
    nScored[1][2] = INT_MAX;
    nScored[2][2] = INT_MAX;
    EXPECT_EQ(siteSizes(nScored, 2, 1).SS, 2147488281.0 + 4.0);
    EXPECT_EQ(siteSizes(nScored, 2, 2).SS, 2.0 * 4611686014132420609.0);
}

// The divisor of a population's frequencies is its gene copies, twice its scored individuals.
TEST(AlleleTable, GeneCopiesOfMoreThanHalfTheIntRange) {
    auto tally = std::make_unique<GenotypeTally>();
    auto table = std::make_unique<AlleleTable>();
    PopInts sampleSize{};
    sampleSize[1] = 1'500'000'000;
    tally->count[1][1][1] = 1'000'000'000; // A/A
    tally->count[1][1][5] = 500'000'000;   // A/G
    buildAlleleTable(*tally, 1, sampleSize, 1, *table);
    EXPECT_EQ(table->nScored[1][1], 1'500'000'000);
    EXPECT_EQ(table->freq[1][1][1], 2'500'000'000.0 / 3'000'000'000.0);
    EXPECT_EQ(table->freq[3][1][1], 500'000'000.0 / 3'000'000'000.0);
    EXPECT_EQ(table->het[1][1][1], 500'000'000);
}

} // namespace
} // namespace zelvora
