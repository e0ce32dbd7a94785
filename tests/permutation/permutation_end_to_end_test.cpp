// The permutation test through the real program: three answers on standard input, the
// report file and the console compared whole, apart from the elapsed minutes.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace support = zelvora::testing;

// The driver's last line: the minutes are the one part of a run that is not reproducible.
const std::regex COMPLETION_LINE(R"(Permutation test completed in [ 0-9]{3}[0-9]\.[0-9] minute\(s\)\.\n)");

// Splits a text that ends in a line feed into everything before its last line, and that line.
std::pair<std::string, std::string> splitLastLine(const std::string& text) {
    if (text.empty() || text.back() != '\n') return {text, ""};
    std::size_t start = text.rfind('\n', text.size() - 2);
    start = start == std::string::npos ? 0 : start + 1;
    return {text.substr(0, start), text.substr(start)};
}

struct PermutationRun {
    support::RunResult result;
    std::string report;
};

PermutationRun runWithTest(const std::string& fixture, const std::string& answer) {
    support::TempDir dir;
    std::filesystem::copy_file(support::fixturePath(fixture), dir / "input.txt");
    PermutationRun run;
    run.result = support::runProgram("input.txt\nreport.txt\n" + answer + "\n", dir.path);
    run.report = support::readFile(dir / "report.txt");
    return run;
}

// The console from the start of the test to its end, for a run over the given site positions.
std::string expectedTestConsole(const std::vector<int>& sitePos) {
    std::string text = "Begining permutation test...\n";
    for (int p = 1; p <= 10000; ++p) text += "permutation " + std::to_string(p) + " completed \n";
    text += "Permutation completed\nObtaining 95% and 99% limits for Fst and Theta\n";
    const int nSites = static_cast<int>(sitePos.size());
    for (int s = 1; s <= nSites; ++s)
        text += "\nFor seg. site: " + std::to_string(sitePos[static_cast<std::size_t>(s) - 1]) + " (" +
                std::to_string(s) + " of " + std::to_string(nSites) + ")\n....Reading....\n....sorting....\n";
    return text + "\n";
}

// Where two long texts part, with a little context, for a readable failure message.
std::string firstDifference(const std::string& actual, const std::string& expected) {
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    std::size_t from = at < 80 ? 0 : at - 80;
    return "at byte " + std::to_string(at) + ":\n  actual:   ..." + actual.substr(from, 160) +
           "\n  expected: ..." + expected.substr(from, 160);
}

const std::string PERMUTATION_PROMPT = "->Perform permutation test? 1/0   ";

// The console of a completed test, from the prompt on: the progress of every shuffle and every
// site, then the completion line with the same minutes as in the report.
void expectTestConsole(const PermutationRun& run, const std::vector<int>& sitePos) {
    const std::string& console = run.result.console;
    const std::size_t prompt = console.find(PERMUTATION_PROMPT);
    ASSERT_NE(prompt, std::string::npos) << console.substr(0, 2000);
    auto [progress, last] = splitLastLine(console.substr(prompt + PERMUTATION_PROMPT.size()));
    const std::string expected = expectedTestConsole(sitePos);
    EXPECT_TRUE(progress == expected) << firstDifference(progress, expected);
    EXPECT_EQ(last, splitLastLine(run.report).second);
}

// A completed test's report: everything before the last line exactly, the last line by its shape.
void expectCompletedReport(const PermutationRun& run, const std::string& expectedReport) {
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.errors;
    auto [report, last] = splitLastLine(run.report);
    EXPECT_EQ(report, splitLastLine(expectedReport).first);
    EXPECT_TRUE(std::regex_match(last, COMPLETION_LINE)) << last;
}

class PermutationAnswer : public ::testing::TestWithParam<const char*> {};

// Any whole number but zero asks for the test, in each of the forms "%i" reads.
TEST_P(PermutationAnswer, ReproducesTheExampleReport) {
    PermutationRun run = runWithTest("example-input.txt", GetParam());
    const std::string expected = support::readFile(support::fixturePath("example-permutation.report"));
    ASSERT_FALSE(expected.empty());
    expectCompletedReport(run, expected);
    expectTestConsole(run, {57, 103});
}

INSTANTIATE_TEST_SUITE_P(PermutationEndToEnd, PermutationAnswer, ::testing::Values("1", "2", "-1", "010"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name[0] == '-' ? "Minus" + name.substr(1) : "Answer" + name;
                         });

TEST(PermutationEndToEnd, TwoRunsWriteTheSameReport) {
    PermutationRun first = runWithTest("permutation-three-sites.txt", "1");
    PermutationRun second = runWithTest("permutation-three-sites.txt", "1");
    ASSERT_EQ(first.result.exitStatus, 0) << first.result.errors;
    ASSERT_NE(first.report.find("\npermutations completed: 10000 \n"), std::string::npos);
    // Site labels are the header's positions (the third given as 0x60), not the site numbers.
    EXPECT_NE(first.report.find("\n     96      0.0092 "), std::string::npos);
    expectCompletedReport(second, first.report);
    expectTestConsole(second, {12, 48, 96});
}

TEST(PermutationEndToEnd, NoSitesReportsBothMaximaAtMinusOne) {
    PermutationRun run = runWithTest("permutation-no-sites.txt", "1");
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.errors;
    const std::string tail = "\npermutations completed: 10000 \n"
                             "seg.site#     OFst          95% Fst      99% Fst\n"
                             "seg.site#    OTheta         95% Theta 99% Theta\n"
                             "Experimentwise thresholds (Churchill and Doerge, 1994)\n"
                             "                     Fst    Theta\n"
                             "Threshold for a=5%   -1.0000    -1.0000\n"
                             "Threshold for a=1%   -1.0000    -1.0000\n"
                             "\n";
    const std::string report = splitLastLine(run.report).first;
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    EXPECT_TRUE(std::regex_match(splitLastLine(run.report).second, COMPLETION_LINE)) << run.report;
    expectTestConsole(run, {});
}

// Theta is undefined at site 20 in every shuffle (only two of its genotypes are scored). An
// undefined value is reported as such in its own row and never stands in for a maximum, even
// at the last site, where nothing after it would take its place.
TEST(PermutationEndToEnd, UndefinedThetaNeverBecomesTheMaximum) {
    PermutationRun run = runWithTest("permutation-theta-undefined.txt", "1");
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.errors;
    const std::string& report = run.report;
    const std::size_t thetaTable = report.find("seg.site#    OTheta         95% Theta 99% Theta\n");
    ASSERT_NE(thetaTable, std::string::npos) << report;
    const std::string afterHeading = report.substr(thetaTable);
    // The value columns of a row, and of the two experimentwise lines, each eight characters wide.
    const std::regex site10Row(R"(\n     10    (.{8})       (.{8})   (.{8})\n)");
    const std::regex thresholdLines(R"(\nThreshold for a=5%  (.{8})   (.{8})\n)"
                                    R"(Threshold for a=1%  (.{8})   (.{8})\n)");
    std::smatch site10, thresholds;
    ASSERT_TRUE(std::regex_search(afterHeading, site10, site10Row)) << afterHeading;
    ASSERT_TRUE(std::regex_search(afterHeading, thresholds, thresholdLines)) << afterHeading;
    EXPECT_NE(afterHeading.find("\n     20         nan            nan        nan\n"), std::string::npos)
        << afterHeading;
    // Site 10's theta is the largest of every shuffle, so its thresholds are the experimentwise ones.
    EXPECT_NE(site10[2].str(), "     nan");
    EXPECT_EQ(thresholds[2].str(), site10[2].str());
    EXPECT_EQ(thresholds[4].str(), site10[3].str());
}

} // namespace
