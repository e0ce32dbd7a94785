// Whole output files of real runs that decline the permutation test, compared byte
// for byte with reports whose numbers were worked out apart from this program
// (tests/fixtures/expected_report.py).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

using testing::TempDir;

// The example's full report holds the permutation section too; without the test, the
// F-statistics section is followed by the not-performed line instead.
std::string declinedExampleReport() {
    std::string full = testing::readFile(testing::fixturePath("example-permutation.report"));
    std::size_t cut = full.find("\npermutations completed");
    EXPECT_NE(cut, std::string::npos);
    return full.substr(0, cut) + "\nPermutation test not performed\n";
}

struct ReportCase {
    const char* name;
    std::string inputPath;
    bool crlfLineEnds;
    std::string expectedPath; // empty: the example's report
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

const ReportCase REPORT_CASES[] = {
    // Three populations, a polymorphic and a fixed site.
    {"ExampleData", testing::fixturePath("example-input.txt"), false, ""},
    // Carriage returns are no part of any line: the same report.
    {"ExampleDataWithCrLfLineEnds", testing::fixturePath("example-input.txt"), true, ""},
    // Five populations, seven sites: heterozygotes of every kind, gaps, three- and
    // five-allele sites, a fixed site with missing data, a population missing at a
    // whole site, unknown characters, positions in hexadecimal and octal.
    {"FivePopulations", testing::fixturePath("five-populations-input.txt"), false,
     testing::fixturePath("five-populations.report")},
    // Five populations of 30 individuals at 40 sites.
    {"FiveLakes", testing::examplePath("five-lakes.txt"), false, testing::fixturePath("five-lakes.report")},
};

class ReportFiles : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportFiles, MatchTheExpectedFile) {
    const ReportCase& c = GetParam();
    TempDir dir;
    std::string input = testing::readFile(c.inputPath);
    ASSERT_FALSE(input.empty()) << c.inputPath;
    testing::writeFile(dir / "in.txt", c.crlfLineEnds ? testing::withCrlfLineEnds(input) : input);

    testing::RunResult run = testing::runProgram("in.txt\nout.txt\n0\n", dir.path);

    EXPECT_EQ(run.exitStatus, 0) << run.console;
    std::string expected = c.expectedPath.empty() ? declinedExampleReport() : testing::readFile(c.expectedPath);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(testing::readFile(dir / "out.txt"), expected);
}

INSTANTIATE_TEST_SUITE_P(FStatisticsReport, ReportFiles, ::testing::ValuesIn(REPORT_CASES),
                         [](const ::testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

} // namespace
} // namespace zelvora
