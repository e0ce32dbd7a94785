// What a run says on standard error besides its results: a note when the shuffles are too few for
// the q-values, the pairwise test's lines named for its own pairs and shuffles, and the reading
// of a large VCF.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vcf/vcf_test_files.hpp"

namespace zelvora {
namespace {

using testing::RunResult;
using testing::TempDir;

struct NoteCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> notes; // the note lines, in order
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class ShufflesForQValues : public ::testing::TestWithParam<NoteCase> {};

// The example has 2 sites and 3 populations, so 3 pairs: a site reaches q <= 0.05 alone only
// with N + 1 >= 2 / 0.05 = 40 shuffles, a pair with N + 1 >= 60.
TEST_P(ShufflesForQValues, NoteWhenTooFew) {
    const NoteCase& c = GetParam();
    TempDir dir;
    std::filesystem::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    std::vector<std::string> words = {"run", "in.txt", "r.txt", "--permutation"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    RunResult run = testing::runCommand(words, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    std::vector<std::string> notes;
    for (std::size_t at = run.errors.find("zelvora: note: "); at != std::string::npos;
         at = run.errors.find("zelvora: note: ", at + 1))
        notes.push_back(run.errors.substr(at, run.errors.find('\n', at) - at));
    EXPECT_EQ(notes, c.notes) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    Run, ShufflesForQValues,
    ::testing::Values(
        NoteCase{"TooFewForTheSites", {"--shuffles", "38"},
                 {"zelvora: note: 38 shuffles are too few for the q-values of 2 sites: one reaches q <= 0.05 on its own "
                  "only when shuffles + 1 >= sites / 0.05 (--shuffles 39)"}},
        NoteCase{"EnoughForTheSites", {"--shuffles", "39"}, {}},
        NoteCase{"QuietSaysNothing", {"--shuffles", "10", "--quiet"}, {}},
        NoteCase{"TooFewForThePairs", {"--shuffles", "50", "--pairs-table", "pairs.tsv"},
                 {"zelvora: note: 50 shuffles are too few for the q-values of 3 pairs: one reaches q <= 0.05 on its own "
                  "only when shuffles + 1 >= pairs / 0.05 (--shuffles 59)"}},
        NoteCase{"EnoughForBoth", {"--shuffles", "59", "--pairs-table", "pairs.tsv"}, {}}),
    [](const ::testing::TestParamInfo<NoteCase>& info) { return std::string(info.param.name); });

// Off a terminal the pairs' lines never read as the main test's.
TEST(PairwiseTestLines, NameThePairsAndTheirShuffles) {
    TempDir dir;
    std::filesystem::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    RunResult run = testing::runCommand(
        {"run", "in.txt", "r.txt", "--permutation", "--shuffles", "100", "--pairs-table", "pairs.tsv"}, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const std::string label = "zelvora: pairwise test: 3 pairs \xC3\x97 100 shuffles";
    const std::size_t first = run.errors.find(label + "\n");
    ASSERT_NE(first, std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(label + " in ", first), std::string::npos) << run.errors;
    // The main test's line comes once, before the pairs'.
    const std::size_t main = run.errors.find("zelvora: permutation test: 100 shuffles in ");
    EXPECT_LT(main, first);
    EXPECT_EQ(run.errors.find("zelvora: permutation test: ", main + 1), std::string::npos) << run.errors;
}

// A VCF of 5000 records at 100, 110, ... on contig 1.
void writeLongVcf(const std::filesystem::path& file) {
    const std::vector<std::string> samples = {"a1", "a2", "b1", "b2"};
    std::string text = testing::vcfHeader(samples);
    for (int s = 0; s < 5000; ++s) text += testing::vcfRecord("1", 100 + 10 * s, "A", "G", {"0/1", "0/0", "1/1", "0/1"});
    testing::writeFile(file, text);
    testing::writeFile(file.parent_path() / "map.tsv", "a1\tA\na2\tA\nb1\tB\nb2\tB\n");
}

// On a terminal the reading shows its records at once, and again at most ten times a second;
// off one a read of seconds says nothing until its summary.
TEST(VcfReading, ShowsItsProgressOnATerminal) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
    TempDir dir;
    writeLongVcf(dir / "calls.vcf");
    struct Case {
        std::string words;
        std::string summary; // the first line after the reading's
    };
    for (const Case& c : {Case{"run calls.vcf r.txt --populations map.tsv", "zelvora: read calls.vcf: 5000 sites"},
                          Case{"import-vcf calls.vcf --populations map.tsv -o in.txt", "zelvora: wrote in.txt: 5000 sites"}}) {
        const std::string command = "cd '" + dir.path.string() + "' && script -qec \"'" + ZELVORA_BINARY + "' " +
                                    c.words + "\" /dev/null > terminal.txt 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.words;
        const std::string shown = testing::readFile(dir / "terminal.txt");
        EXPECT_NE(shown.find("\rzelvora: reading calls.vcf: 4096 records, at 1:41050, "), std::string::npos) << shown;
        // The line ends before the summary begins.
        const std::size_t summary = shown.find(c.summary);
        ASSERT_NE(summary, std::string::npos) << shown;
        EXPECT_EQ(shown[summary - 1], '\n') << shown;
    }

    RunResult offTerminal = testing::runCommand({"run", "calls.vcf", "r.txt", "--populations", "map.tsv"}, dir.path);
    EXPECT_EQ(offTerminal.exitStatus, 0);
    EXPECT_EQ(offTerminal.errors.find("reading"), std::string::npos) << offTerminal.errors;
}

} // namespace
} // namespace zelvora
