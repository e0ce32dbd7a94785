// Windows and pairs of populations through a split run, with the real binary: every part run with
// --windows and --pairs, then `zelvora gather --windows-table --pairs-table`, gives the single
// run's windows and pairs tables byte for byte for one part, two, a prime number of them and more
// parts than sites, windows and pairs; a part's pairs are the single run's (its share of the
// pairs' random stream taken where the single run takes it), with or without standard errors;
// parts asked otherwise are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

using testing::RunResult;
using testing::TempDir;

std::vector<std::string> joined(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

struct SplitCase {
    const char* name;
    std::vector<std::string> input; // files copied in; a .tsv is a VCF's population map
    std::string windows;            // the rule
    std::vector<std::string> options;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// The input's arguments to run, its files copied into `dir`.
std::vector<std::string> placeInputs(const SplitCase& c, const TempDir& dir) {
    std::vector<std::string> arguments;
    for (const std::string& path : c.input) {
        const std::string name = std::filesystem::path(path).filename().string();
        std::filesystem::copy_file(path, dir / name);
        if (name.size() > 4 && name.substr(name.size() - 4) == ".tsv") arguments.push_back("--populations");
        arguments.push_back(name);
    }
    return arguments;
}

std::string partName(int k, int n) { return "part-" + std::to_string(k) + "-of-" + std::to_string(n) + ".partial"; }

RunResult runPart(const TempDir& dir, const std::vector<std::string>& input, const std::vector<std::string>& options,
                  int k, int n) {
    std::vector<std::string> words = joined({"run"}, input);
    words = joined(words, {"--part", std::to_string(k) + "/" + std::to_string(n), "--partial", partName(k, n), "-q"});
    return testing::runCommand(joined(words, options), dir.path);
}

class SplitWindowsAndPairs : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWindowsAndPairs, GatherTheSingleRunsTablesForEveryNumberOfParts) {
    const SplitCase& c = GetParam();
    TempDir dir;
    const std::vector<std::string> input = placeInputs(c, dir);
    std::vector<std::string> single = joined(joined({"run"}, input), {"single.report", "-q", "--windows", c.windows});
    single = joined(single, {"--windows-table", "single-windows.tsv", "--pairs-table", "single-pairs.tsv", "--sites-table",
                             "single-sites.tsv"});
    const RunResult whole = testing::runCommand(joined(single, c.options), dir.path);
    ASSERT_EQ(whole.exitStatus, 0) << whole.errors;
    const std::string windows = testing::readFile(dir / "single-windows.tsv");
    const std::string pairs = testing::readFile(dir / "single-pairs.tsv");
    const std::string sites = testing::readFile(dir / "single-sites.tsv");
    const std::string report = testing::withoutMinutes(testing::readFile(dir / "single.report"));
    ASSERT_GT(std::count(windows.begin(), windows.end(), '\n'), 3);
    // 20: a part per site of the text inputs.
    for (int n : {1, 2, 7, 20, 64}) {
        SCOPED_TRACE("parts: " + std::to_string(n));
        std::vector<std::string> gather = {"gather"};
        for (int k = 1; k <= n; ++k) {
            // On two threads, the single run on every CPU: the same bytes.
            const RunResult part =
                runPart(dir, input, joined({"--windows", c.windows, "--pairs", "--threads", "2"}, c.options), k, n);
            ASSERT_EQ(part.exitStatus, 0) << part.errors;
            gather.push_back(partName(k, n));
        }
        gather = joined(gather, {"gathered.report", "--windows-table", "gathered-windows.tsv", "--pairs-table",
                                 "gathered-pairs.tsv", "--sites-table", "gathered-sites.tsv"});
        const RunResult gathered = testing::runCommand(gather, dir.path);
        ASSERT_EQ(gathered.exitStatus, 0) << gathered.errors;
        EXPECT_EQ(gathered.errors, "");
        EXPECT_EQ(testing::readFile(dir / "gathered-windows.tsv"), windows);
        EXPECT_EQ(testing::readFile(dir / "gathered-pairs.tsv"), pairs);
        EXPECT_EQ(testing::readFile(dir / "gathered-sites.tsv"), sites);
        EXPECT_EQ(testing::withoutMinutes(testing::readFile(dir / "gathered.report")), report);
    }
}

const std::vector<std::string> TEST_OPTIONS = {"--permutation", "--shuffles", "150"};

INSTANTIATE_TEST_SUITE_P(
    Inputs, SplitWindowsAndPairs,
    ::testing::Values(
        // 20 sites, overlapping windows: 64 parts leave most parts without a site, a window or a pair.
        SplitCase{"TwentySitesOverlapping", {testing::fixturePath("generated-6-populations-20-sites.txt")}, "5:2", TEST_OPTIONS},
        // Windows longer than a part's block: a part shuffles sites of the parts after it.
        SplitCase{"WindowsPastTheBlock", {testing::fixturePath("generated-6-populations-20-sites.txt")}, "12:3", TEST_OPTIONS},
        SplitCase{"VcfOfTwoContigs",
                  {testing::examplePath("char-lakes.vcf.gz"), testing::examplePath("char-lakes-populations.tsv")},
                  "20000:5000",
                  TEST_OPTIONS},
        SplitCase{"WithoutTheTest", {testing::fixturePath("generated-6-populations-20-sites.txt")}, "4", {}},
        // The standard errors: the pairs' carried by the parts, the overall and the windows' made
        // by the gather from the gathered sites (blocks of one site: the first window, of all 20 sites, has its SE, the others NA).
        SplitCase{"JackknifeOfSites", {testing::fixturePath("generated-6-populations-20-sites.txt")}, "606:100",
                  {"--jackknife-block", "1"}},
        SplitCase{"JackknifeOfBpOverTwoContigs",
                  {testing::examplePath("char-lakes.vcf.gz"), testing::examplePath("char-lakes-populations.tsv")},
                  "20000:5000",
                  {"--permutation", "--shuffles", "150", "--jackknife-block-bp", "3000"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// The rows of a partial's [pairs] section.
std::vector<std::string> pairRows(const std::string& partial) {
    std::istringstream lines(partial);
    std::string line;
    std::vector<std::string> rows;
    int left = -1;
    while (std::getline(lines, line)) {
        if (left > 0) {
            rows.push_back(line);
            --left;
        } else if (line.rfind("[pairs] ", 0) == 0) {
            left = std::stoi(line.substr(8));
        }
    }
    return rows;
}

// Each part shuffles its own pairs only, from the point of the stream where the single run
// reaches them: its rows, exact values, points and counts, are the single run's (part 1 of 1).
TEST(SplitPairs, APartsPairsAreTheSingleRunsOwn) {
    TempDir dir;
    std::filesystem::copy_file(testing::fixturePath("generated-6-populations-20-sites.txt"), dir / "in.txt");
    const std::vector<std::string> options = {"--pairs", "--permutation", "--shuffles", "120", "--seed", "-7"};
    ASSERT_EQ(runPart(dir, {"in.txt"}, options, 1, 1).exitStatus, 0);
    const std::vector<std::string> all = pairRows(testing::readFile(dir / partName(1, 1)));
    ASSERT_EQ(all.size(), 15u);
    for (int n : {2, 4, 7, 15}) {
        std::vector<std::string> rows;
        for (int k = 1; k <= n; ++k) {
            ASSERT_EQ(runPart(dir, {"in.txt"}, options, k, n).exitStatus, 0);
            const std::vector<std::string> own = pairRows(testing::readFile(dir / partName(k, n)));
            rows.insert(rows.end(), own.begin(), own.end());
        }
        EXPECT_EQ(rows, all) << "parts: " << n;
    }
}

// Parts asked for other windows or pairs than the first are not of one run; tables the parts did
// not compute cannot be gathered.
struct RefusedCase {
    const char* name;
    std::vector<std::string> secondPart; // the options of part 2 of 2
    std::vector<std::string> tables;     // the gather's
    std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedWindowsAndPairs : public ::testing::TestWithParam<RefusedCase> {};

const std::vector<std::string> FIRST_PART = {"--windows", "5:2", "--pairs", "--permutation", "--shuffles", "50"};

TEST_P(RefusedWindowsAndPairs, AreRefusedNamingThePartialAndWriteNothing) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    std::filesystem::copy_file(testing::fixturePath("generated-6-populations-20-sites.txt"), dir / "in.txt");
    ASSERT_EQ(runPart(dir, {"in.txt"}, FIRST_PART, 1, 2).exitStatus, 0);
    const RunResult second = runPart(dir, {"in.txt"}, c.secondPart, 2, 2);
    ASSERT_EQ(second.exitStatus, 0) << second.errors;
    const std::vector<std::string> words =
        joined({"gather", partName(1, 2), partName(2, 2), "gathered.report"}, c.tables);
    const RunResult gathered = testing::runCommand(words, dir.path);
    EXPECT_EQ(gathered.exitStatus, 2);
    EXPECT_NE(gathered.errors.find(c.message), std::string::npos) << gathered.errors;
    EXPECT_FALSE(std::filesystem::exists(dir / "gathered.report"));
    EXPECT_FALSE(std::filesystem::exists(dir / "windows.tsv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pairs.tsv"));
}

const std::string OTHER_THAN = "zelvora: The partial " + partName(2, 2) + " (part 2 of 2) was made with other options than " +
                               partName(1, 2) + ": ";

INSTANTIATE_TEST_SUITE_P(
    Gather, RefusedWindowsAndPairs,
    ::testing::Values(
        RefusedCase{"OtherWindows",
                    {"--windows", "5", "--pairs", "--permutation", "--shuffles", "50"},
                    {"--windows-table", "windows.tsv"},
                    OTHER_THAN + "permutation shuffles=50 seed=-2 windows=5:5 pairs, not permutation shuffles=50 seed=-2 "
                                 "windows=5:2 pairs\n"},
        RefusedCase{"NoWindows",
                    {"--pairs", "--permutation", "--shuffles", "50"},
                    {},
                    OTHER_THAN + "permutation shuffles=50 seed=-2 pairs, not permutation shuffles=50 seed=-2 windows=5:2 pairs\n"},
        RefusedCase{"NoPairs",
                    {"--windows", "5:2", "--permutation", "--shuffles", "50"},
                    {"--pairs-table", "pairs.tsv"},
                    OTHER_THAN + "permutation shuffles=50 seed=-2 windows=5:2, not permutation shuffles=50 seed=-2 windows=5:2 pairs\n"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A table the parts were not asked for: refused, naming the partial, before anything is written.
TEST(SplitWindowsAndPairs, ATableThePartsDidNotComputeIsRefused) {
    TempDir dir;
    std::filesystem::copy_file(testing::fixturePath("generated-3-populations-8-sites.txt"), dir / "in.txt");
    ASSERT_EQ(runPart(dir, {"in.txt"}, {}, 1, 1).exitStatus, 0);
    const struct {
        std::vector<std::string> table;
        std::string message;
    } cases[] = {
        {{"--windows-table", "windows.tsv"},
         "zelvora: The partial " + partName(1, 1) + " holds no windows: --windows-table needs parts run with --windows\n"},
        {{"--pairs-table", "pairs.tsv"},
         "zelvora: The partial " + partName(1, 1) + " holds no pairs: --pairs-table needs parts run with --pairs\n"},
    };
    for (const auto& c : cases) {
        const RunResult gathered = testing::runCommand(joined({"gather", partName(1, 1), "gathered.report"}, c.table), dir.path);
        EXPECT_EQ(gathered.exitStatus, 2);
        EXPECT_EQ(gathered.errors, c.message);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
    }
}

// What a part takes and what it does not: --pairs is a part's, the tables are the gather's.
TEST(SplitWindowsAndPairs, APartTakesTheRuleAndThePairsButNoTable) {
    TempDir dir;
    std::filesystem::copy_file(testing::fixturePath("generated-3-populations-8-sites.txt"), dir / "in.txt");
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"run", "in.txt", "r.report", "--pairs"}, "zelvora: --pairs requires --part\n"},
        {{"run", "in.txt", "--part", "1/2", "--partial", "p", "--windows", "5", "--windows-table", "w.tsv"},
         "zelvora: --windows-table excludes --part\n"},
        {{"run", "in.txt", "--part", "1/2", "--partial", "p", "--pairs-table", "y.tsv"},
         "zelvora: --pairs-table excludes --part\n"},
    };
    for (const auto& c : cases) {
        const RunResult run = testing::runCommand(c.words, dir.path);
        EXPECT_EQ(run.exitStatus, 64);
        EXPECT_EQ(run.errors.rfind(c.message, 0), 0u) << run.errors;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
    }
}

// A partial whose windows or pairs are not its part's (a damaged or forged header): refused,
// naming it, before anything is read whole or written.
TEST(SplitWindowsAndPairs, APartialHoldingAnotherPartsWindowsOrPairsIsRefused) {
    TempDir dir;
    std::filesystem::copy_file(testing::fixturePath("generated-6-populations-20-sites.txt"), dir / "in.txt");
    for (int k = 1; k <= 2; ++k) ASSERT_EQ(runPart(dir, {"in.txt"}, FIRST_PART, k, 2).exitStatus, 0);
    const std::string second = testing::readFile(dir / partName(2, 2));
    const struct {
        std::string line, forged, message;
    } cases[] = {
        {"\nwindows 5:2 0 47 24 47\n", "\nwindows 5:2 0 47 25 47\n",
         "zelvora: The partial forged.partial (part 2 of 2) holds windows 25 to 47, not from window 24\n"},
        {"\npairs 15 8 15\n", "\npairs 15 9 15\n",
         "zelvora: The partial forged.partial (part 2 of 2) holds pairs 9 to 15, not the part's 8 to 15\n"},
    };
    for (const auto& c : cases) {
        const std::size_t at = second.find(c.line);
        ASSERT_NE(at, std::string::npos) << c.line;
        testing::writeFile(dir / "forged.partial", second.substr(0, at) + c.forged + second.substr(at + c.line.size()));
        const RunResult gathered = testing::runCommand(
            {"gather", partName(1, 2), "forged.partial", "gathered.report", "--windows-table", "w.tsv", "--pairs-table", "y.tsv"},
            dir.path);
        EXPECT_EQ(gathered.exitStatus, 2);
        EXPECT_EQ(gathered.errors, c.message);
        EXPECT_FALSE(std::filesystem::exists(dir / "gathered.report"));
    }
}

} // namespace
} // namespace zelvora
