// Missing genotypes that depend on the population break the permutation test's exchangeability:
// the run says so, on standard error and in the report's summary, when the shares differ strongly
// (by 10 points at least, and beyond chance), and says nothing otherwise, so that the reports of
// data missing evenly stay as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

using testing::RunResult;
using testing::TempDir;

constexpr int INDIVIDUALS = 20; // per population
constexpr int SITES = 10;

// Three populations Aa, Bb, Cc; in population p, a share missing[p] of the individuals has no
// genotype at each site (another run of them at each site).
std::string inputMissing(const std::vector<double>& missing) {
    const char* names[] = {"Aa", "Bb", "Cc"};
    std::string text = "Missing by population\n" + std::to_string(3 * INDIVIDUALS) + "\n" + std::to_string(SITES) + "\n";
    for (int s = 0; s < SITES; ++s) text += std::to_string(10 * (s + 1)) + (s + 1 < SITES ? " " : "\n");
    for (int p = 0; p < 3; ++p) {
        const int nMissing = static_cast<int>(std::lround(missing[static_cast<std::size_t>(p)] * INDIVIDUALS));
        for (int i = 0; i < INDIVIDUALS; ++i) {
            text += std::string(names[p]) + " ";
            for (int s = 0; s < SITES; ++s) text += (i + s) % INDIVIDUALS < nMissing ? '.' : "AGR"[(3 * i + 5 * s + p) % 3];
            text += "\n";
        }
    }
    return text;
}

struct BalanceCase {
    const char* name;
    std::vector<double> missing;
    std::string warning; // empty: none
};

void PrintTo(const BalanceCase& c, std::ostream* os) { *os << c.name; }

class MissingByPopulation : public ::testing::TestWithParam<BalanceCase> {};

TEST_P(MissingByPopulation, WarnsOnlyWhenItDiffersStrongly) {
    const BalanceCase& c = GetParam();
    TempDir dir;
    testing::writeFile(dir / "in.txt", inputMissing(c.missing));
    RunResult one = testing::runCommand({"run", "in.txt", "one.txt", "--threads", "1"}, dir.path);
    RunResult four = testing::runCommand({"run", "in.txt", "four.txt", "--threads", "4"}, dir.path);
    ASSERT_EQ(one.exitStatus, 0) << one.errors;
    ASSERT_EQ(four.exitStatus, 0) << four.errors;
    const std::string report = testing::readFile(dir / "one.txt");
    EXPECT_EQ(report, testing::readFile(dir / "four.txt"));
    const std::string averages = "\n\nAverage over all segregating sites: ";
    ASSERT_NE(report.find(averages), std::string::npos);
    if (c.warning.empty()) {
        EXPECT_EQ(one.errors.find("warning"), std::string::npos) << one.errors;
        EXPECT_EQ(report.find("Warning"), std::string::npos);
        return;
    }
    const std::string text = "the share of missing genotypes differs strongly between populations, " + c.warning;
    EXPECT_NE(one.errors.find("zelvora: warning: " + text), std::string::npos) << one.errors;
    // The summary's line follows the averages, before what the test says.
    const std::size_t line = report.find("\nWarning: " + text);
    ASSERT_NE(line, std::string::npos) << report;
    EXPECT_LT(report.find(averages), line);
    EXPECT_NE(report.find("exchangeable, which such missingness breaks.\nPermutation test not performed\n", line),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Run, MissingByPopulation,
    ::testing::Values(BalanceCase{"NoneMissing", {0, 0, 0}, ""},
                      BalanceCase{"EvenlyMissing", {0.1, 0.1, 0.1}, ""},
                      BalanceCase{"FivePointsApart", {0, 0, 0.05}, ""},
                      // 120 of 200 genotypes missing in Cc, none elsewhere: expected 40 missing and 160
                      // scored in each, so 2 x 1600/40 + 6400/40 + 2 x 1600/160 + 6400/160 = 300.
                      BalanceCase{"OnePopulationMostlyMissing", {0, 0, 0.6},
                                  "from 0.0 % (Aa) to 60.0 % (Cc), chi-square 300.0 with 2 df"},
                      BalanceCase{"Graded", {0.3, 0.2, 0.1}, "from 10.0 % (Cc) to 30.0 % (Aa), chi-square"}),
    [](const ::testing::TestParamInfo<BalanceCase>& info) { return std::string(info.param.name); });

// A split run's gather writes the report of the single run, the warning included, and says it.
TEST(MissingByPopulation, GatheredAsInTheSingleRun) {
    TempDir dir;
    testing::writeFile(dir / "in.txt", inputMissing({0, 0, 0.6}));
    ASSERT_EQ(testing::runCommand({"run", "in.txt", "single.txt"}, dir.path).exitStatus, 0);
    for (const char* part : {"1/2", "2/2"}) {
        RunResult run = testing::runCommand({"run", "in.txt", "--part", part, "--partial", std::string("p") + part[0]}, dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
        // Its one line says what it read.
        EXPECT_EQ(run.errors, std::string("zelvora: part ") + part[0] + " of 2 read the whole input file in.txt: 10 sites (a part "
                              "reads only its share of an indexed VCF or BCF, or of a PLINK 1 binary set)\n")
            << "a part warns of nothing: its gather does";
    }
    RunResult gather = testing::runCommand({"gather", "p1", "p2", "gathered.txt"}, dir.path);
    ASSERT_EQ(gather.exitStatus, 0) << gather.errors;
    EXPECT_NE(gather.errors.find("zelvora: warning: the share of missing genotypes differs strongly"), std::string::npos)
        << gather.errors;
    EXPECT_EQ(testing::readFile(dir / "gathered.txt"), testing::readFile(dir / "single.txt"));
}

} // namespace
} // namespace zelvora
