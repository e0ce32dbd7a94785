// `zelvora run --hudson` through the real binary: each site's Hudson's Fst over three
// populations as the mean of its pairs' numerators and denominators, worked by hand, the
// windows' and the report's ratio of their sums, and the gather of a split run giving the same.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

// The pairs of this input are worked in tests/pairs/pairs_table_test.cpp (n = 4 copies each):
//   site 10: A-B N = 1/2, D = 3/4; A-C N = 0, D = 1/4; B-C (a fixed difference) N = D = 1;
//   site 20: A-B N = 0, D = 1/4; A-C one allele, N = D = 0; B-C N = 0, D = 1/4;
//   site 30: A-B one allele, N = D = 0; A-C and B-C fixed differences, N = D = 1.
constexpr char HAND_WORKED[] = "Hand-worked pairs\n6\n3\n10 20 30\n"
                               "A AAA\nA RAA\nB GAA\nB GRA\nC AAG\nC AAG\n";

TEST(Hudson, OfEverySiteIsTheMeanOfItsPairsInEveryTable) {
    TempDir dir;
    writeFile(dir / "in.txt", HAND_WORKED);
    const RunResult run = runCommand({"run", "in.txt", "report.txt", "--hudson", "--sites-table", "sites.tsv",
                                      "--windows", "20", "--windows-table", "windows.tsv"},
                                     dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const double expected[][2] = {{0.5, 2.0 / 3}, {0.0, 1.0 / 6}, {2.0 / 3, 2.0 / 3}};
    const auto sites = tableRows(readFile(dir / "sites.tsv"));
    ASSERT_EQ(sites.size(), 3u);
    for (std::size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE("site " + sites[s].at("position"));
        EXPECT_NEAR(std::stod(sites[s].at("hudson_num")), expected[s][0], 1e-12);
        EXPECT_NEAR(std::stod(sites[s].at("hudson_den")), expected[s][1], 1e-12);
        EXPECT_NEAR(std::stod(sites[s].at("hudson_fst")), expected[s][0] / expected[s][1], 1e-12);
    }
    // Windows 1-20 (sites 10, 20) and 21-40 (site 30).
    const auto windows = tableRows(readFile(dir / "windows.tsv"));
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NEAR(std::stod(windows[0].at("hudson_fst")), 0.5 / (2.0 / 3 + 1.0 / 6), 1e-12);
    EXPECT_NEAR(std::stod(windows[1].at("hudson_fst")), 1.0, 1e-12);
    // The whole run: (1/2 + 0 + 2/3) / (2/3 + 1/6 + 2/3) = 7/9.
    EXPECT_NE(readFile(dir / "report.txt")
                  .find("\nHudson's Fst over all sites (the pairs' mean numerator over their mean denominator): 0.777778\n"),
              std::string::npos);
}

// The parts with --hudson (their pairs' Hudson's Fst tested), the gather with it (the sites',
// windows' and run's values from the parts' counts).
TEST(Hudson, SplitRunsGatherTheSingleRunsTables) {
    TempDir dir;
    const std::string input = fixturePath("generated-6-populations-20-sites.txt");
    const std::vector<std::string> test = {"--permutation", "--shuffles", "60", "--hudson", "-q"};
    std::vector<std::string> single = {"run", input, "single.report", "--sites-table", "single-sites.tsv", "--windows",
                                       "200", "--windows-table", "single-windows.tsv", "--pairs-table", "single-pairs.tsv"};
    single.insert(single.end(), test.begin(), test.end());
    ASSERT_EQ(runCommand(single, dir.path).exitStatus, 0);
    std::vector<std::string> gather = {"gather"};
    for (int k = 1; k <= 3; ++k) {
        const std::string name = "part-" + std::to_string(k) + ".partial";
        std::vector<std::string> words = {"run", input, "--part", std::to_string(k) + "/3", "--partial", name,
                                          "--windows", "200", "--pairs"};
        words.insert(words.end(), test.begin(), test.end());
        const RunResult part = runCommand(words, dir.path);
        ASSERT_EQ(part.exitStatus, 0) << part.errors;
        gather.push_back(name);
    }
    gather.insert(gather.end(), {"gathered.report", "--hudson", "--sites-table", "gathered-sites.tsv",
                                 "--windows-table", "gathered-windows.tsv", "--pairs-table", "gathered-pairs.tsv"});
    const RunResult gathered = runCommand(gather, dir.path);
    ASSERT_EQ(gathered.exitStatus, 0) << gathered.errors;
    EXPECT_EQ(withoutMinutes(readFile(dir / "gathered.report")), withoutMinutes(readFile(dir / "single.report")));
    EXPECT_EQ(readFile(dir / "gathered-pairs.tsv"), readFile(dir / "single-pairs.tsv"));
    EXPECT_NE(readFile(dir / "single-pairs.tsv").find("\thudson_p\thudson_q"), std::string::npos);
    EXPECT_EQ(readFile(dir / "gathered-sites.tsv"), readFile(dir / "single-sites.tsv"));
    EXPECT_EQ(readFile(dir / "gathered-windows.tsv"), readFile(dir / "single-windows.tsv"));
    EXPECT_NE(readFile(dir / "single-windows.tsv").find("hudson_fst"), std::string::npos);
}

} // namespace
} // namespace zelvora::testing
