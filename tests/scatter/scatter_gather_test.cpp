// A run split over jobs through the real binary: `zelvora run --part K/N --partial FILE` for every
// part, then `zelvora gather`, writes the report and tables of the run over all sites byte for
// byte, for one part, two, a prime number of them and more parts than sites; a set of partials
// that is not one whole split is refused, naming the partial, and nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

using testing::RunResult;
using testing::TempDir;

// One input of the sweep and the options it is run with. The whole run and its parts all get the
// same `options`, because a gather refuses partials whose options differ.
struct SplitInput {
    // Becomes the last part of the test's name through the lambda at the instantiation, so it must
    // be unique in its list and hold only letters, digits and underscores.
    const char* name;
    // The data file must come first: the test and `runPart` pass the first argument straight after
    // `run` and the rest behind it. The list may not be empty, as `front()` is taken unchecked.
    std::vector<std::string> input; // the input's arguments to run (a file copied in, or a VCF and its map)
    std::vector<std::string> options;
};

// Options of the cases with the permutation test. `RefusedSets` also makes its matching parts with
// these, and its OtherShuffles case expects the count of 200 in the message, so a change here has
// to be carried over there.
const std::vector<std::string> TEST_OPTIONS = {"--permutation", "--shuffles", "200", "-q"};

// The input's files copied into `dir` under their own names.
std::vector<std::string> placeInputs(const SplitInput& c, const TempDir& dir) {
    std::vector<std::string> arguments;
    for (const std::string& path : c.input) {
        const std::string name = std::filesystem::path(path).filename().string();
        std::filesystem::copy_file(path, dir / name);
        // The size is checked first because `name.size() - 4` is unsigned and would wrap round for
        // a shorter name, making `substr` throw.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".tsv") arguments.push_back("--populations");
        arguments.push_back(name);
    }
    return arguments;
}

// `words` is taken by value, so the caller's list stays as it was and a constant such as
// `TEST_OPTIONS` can be passed on either side.
std::vector<std::string> joined(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Runs part k of n into partial file `name`.
RunResult runPart(const TempDir& dir, const std::vector<std::string>& input, const std::vector<std::string>& options,
                  int k, int n, const std::string& name) {
    // The command built is: run, the input, its further arguments, --part k/n, --partial name,
    // then the options. No report is named, since a part that is given one is refused as a usage
    // error.
    std::vector<std::string> words = {"run", input.front()};
    words = joined(words, std::vector<std::string>(input.begin() + 1, input.end()));
    words = joined(words, {"--part", std::to_string(k) + "/" + std::to_string(n), "--partial", name});
    return testing::runCommand(joined(words, options), dir.path);
}

// Both numbers are in the name, so the partials of several splits can lie in one directory: part 2
// of 3 is part-2-of-3.partial and part 2 of 4 is part-2-of-4.partial.
std::string partName(int k, int n) { return "part-" + std::to_string(k) + "-of-" + std::to_string(n) + ".partial"; }

class SplitRun : public ::testing::TestWithParam<SplitInput> {};

// Makes the single run once as the reference, then splits and gathers the same input for each
// number of parts and compares the three output files with it.
TEST_P(SplitRun, GathersTheSingleRunsReportAndTablesForEveryNumberOfParts) {
    const SplitInput& c = GetParam();
    TempDir dir;
    const std::vector<std::string> input = placeInputs(c, dir);
    std::vector<std::string> single = joined({"run", input.front()}, std::vector<std::string>(input.begin() + 1, input.end()));
    single = joined(single, {"single.report", "--sites-table", "single-sites.tsv", "--alleles-table", "single-alleles.tsv"});
    const RunResult whole = testing::runCommand(joined(single, c.options), dir.path);
    ASSERT_EQ(whole.exitStatus, 0) << whole.errors;
    // The reference is read before the loop and kept in memory. Reports are compared after
    // `withoutMinutes` on both sides, while the two tables are compared as they stand, so nothing
    // in a table may depend on how the run was split.
    const std::string report = testing::withoutMinutes(testing::readFile(dir / "single.report"));
    const std::string sites = testing::readFile(dir / "single-sites.tsv");
    const std::string alleles = testing::readFile(dir / "single-alleles.tsv");
    // One part is the split that splits nothing, and 7 does not divide the 20 sites evenly. With
    // 64 parts for 20 sites at least 44 parts hold no site, and their partials must still be
    // written and accepted.
    for (int n : {1, 2, 7, 64}) {
        SCOPED_TRACE("parts: " + std::to_string(n));
        // Given in reverse, so that the gather orders them itself.
        std::vector<std::string> gather = {"gather"};
        for (int k = n; k >= 1; --k) {
            // Only the exit status of a part is checked. Its errors may hold a line even with -q,
            // as a part of a text input reports there that it read the whole file.
            const RunResult part = runPart(dir, input, c.options, k, n, partName(k, n));
            ASSERT_EQ(part.exitStatus, 0) << part.errors;
            gather.push_back(partName(k, n));
        }
        gather = joined(gather, {"gathered.report", "--sites-table", "gathered-sites.tsv", "--alleles-table",
                                 "gathered-alleles.tsv"});
        const RunResult gathered = testing::runCommand(gather, dir.path);
        ASSERT_EQ(gathered.exitStatus, 0) << gathered.errors;
        // Stricter than for the parts: a gather that succeeds must write nothing at all to
        // standard error.
        EXPECT_EQ(gathered.errors, "");
        EXPECT_EQ(testing::withoutMinutes(testing::readFile(dir / "gathered.report")), report);
        EXPECT_EQ(testing::readFile(dir / "gathered-sites.tsv"), sites);
        EXPECT_EQ(testing::readFile(dir / "gathered-alleles.tsv"), alleles);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, SplitRun,
    ::testing::Values(
        // 20 sites: 64 parts leave most of them empty.
        SplitInput{"TwentySites", {testing::fixturePath("generated-6-populations-20-sites.txt")}, TEST_OPTIONS},
        // Unknown characters: the report's first lines come from the reading, kept by part 1.
        SplitInput{"UnknownCharacters", {testing::fixturePath("five-populations-input.txt")}, TEST_OPTIONS},
        SplitInput{"VcfOfTwoContigs",
                   {testing::examplePath("char-lakes.vcf.gz"), testing::examplePath("char-lakes-populations.tsv")},
                   TEST_OPTIONS},
        SplitInput{"WithoutTheTest", {testing::fixturePath("generated-3-populations-8-sites.txt")}, {"-q"}}),
    [](const ::testing::TestParamInfo<SplitInput>& info) { return std::string(info.param.name); });

// A set of partials that is not one whole split: the partials of 3 parts of the 20-site input
// and some that do not belong with them.
struct RefusedSet {
    const char* name;
    // The names given to gather, in this order. They must be among the files that the test body
    // makes, except where a missing file is the point of the case.
    std::vector<std::string> partials;
    // In the cases below, 2 stands for partials that are unfit or do not form one split, and 1 for
    // a file that is not found or a report that would overwrite a partial.
    int status;
    // Searched for anywhere in the errors, so a case may give only the part of the text that does
    // not vary.
    std::string message;
    // Only the case that names one of the partials as the report sets this; the others keep the
    // default.
    std::string report = "gathered.report";
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const RefusedSet& c, std::ostream* os) { *os << c.name; }

const std::string P1 = partName(1, 3), P2 = partName(2, 3), P3 = partName(3, 3);

class RefusedSets : public ::testing::TestWithParam<RefusedSet> {};

// Each case builds the same directory: the three parts of one good split, and strays that each
// differ from its part 2 in one respect, be it the split, the input, the shuffles, the seed, the
// length or the format version. The case then picks which of them to gather.
TEST_P(RefusedSets, AreRefusedNamingThePartialAndWriteNothing) {
    const RefusedSet& c = GetParam();
    TempDir dir;
    std::filesystem::copy_file(testing::fixturePath("generated-6-populations-20-sites.txt"), dir / "in.txt");
    std::filesystem::copy_file(testing::fixturePath("generated-2-populations-12-sites.txt"), dir / "other.txt");
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(runPart(dir, {"in.txt"}, TEST_OPTIONS, k, 3, partName(k, 3)).exitStatus, 0);
    ASSERT_EQ(runPart(dir, {"in.txt"}, TEST_OPTIONS, 2, 4, partName(2, 4)).exitStatus, 0);
    ASSERT_EQ(runPart(dir, {"other.txt"}, TEST_OPTIONS, 2, 3, "other-2-of-3.partial").exitStatus, 0);
    ASSERT_EQ(runPart(dir, {"in.txt"}, {"--permutation", "--shuffles", "100", "-q"}, 2, 3, "fewer-2-of-3.partial").exitStatus, 0);
    ASSERT_EQ(runPart(dir, {"in.txt"}, {"--permutation", "--shuffles", "200", "--seed", "7", "-q"}, 2, 3,
                      "seeded-2-of-3.partial")
                  .exitStatus,
              0);
    const std::string second = testing::readFile(dir / partName(2, 3));
    // Half of the text lacks the closing `end` line. The line at which reading fails depends on
    // the partial's length, which is why the CutShort message stops before the number.
    testing::writeFile(dir / "cut.partial", second.substr(0, second.size() / 2));
    // Only the first line is exchanged: the text from the first line break on is kept. Parts are
    // written as version 5, so 6 is the first version the gather does not know.
    testing::writeFile(dir / "version-6.partial", "zelvora-partial 6" + second.substr(second.find('\n')));
    std::vector<std::string> words = {"gather"};
    words.insert(words.end(), c.partials.begin(), c.partials.end());
    words.push_back(c.report);
    words = joined(words, {"--sites-table", "sites.tsv"});
    // Has to be read before the gather runs, because in the ReportIsAPartial case this same file
    // is named as the output.
    const std::string before = testing::readFile(dir / P3);
    const RunResult gathered = testing::runCommand(words, dir.path);
    EXPECT_EQ(gathered.exitStatus, c.status);
    EXPECT_NE(gathered.errors.find(c.message), std::string::npos) << gathered.errors;
    // In the ReportIsAPartial case no file of this name is asked for, and there the comparison of
    // P3 with its earlier bytes does the checking.
    EXPECT_FALSE(std::filesystem::exists(dir / "gathered.report"));
    EXPECT_FALSE(std::filesystem::exists(dir / "sites.tsv"));
    EXPECT_EQ(testing::readFile(dir / P3), before);
}

// RepeatedPart gives the whole split plus one part again, so the repetition alone is at fault and
// not a gap. In the cases with a stray partial it stands in the place of part 2, between the good
// parts 1 and 3, and the message compares it with P1, the first one given.
INSTANTIATE_TEST_SUITE_P(
    Gather, RefusedSets,
    ::testing::Values(
        RefusedSet{"MissingPart", {P3, P1}, 2, "zelvora: Part 2 of 3 is missing\n"},
        RefusedSet{"RepeatedPart", {P1, P2, P3, P2}, 2,
                   "zelvora: Part 2 of 3 is given twice: " + P2 + " and " + P2 + "\n"},
        RefusedSet{"PartOfAnotherSplit", {P1, partName(2, 4), P3}, 2,
                   "zelvora: The partial " + partName(2, 4) + " is part 2 of 4, and " + P1 +
                       " part 1 of 3: they are of two splits\n"},
        RefusedSet{"PartOfAnotherInput", {P1, "other-2-of-3.partial", P3}, 2,
                   "zelvora: The partial other-2-of-3.partial (part 2 of 3) is of another input than " + P1 + "\n"},
        RefusedSet{"OtherShuffles", {P1, "fewer-2-of-3.partial", P3}, 2,
                   "zelvora: The partial fewer-2-of-3.partial (part 2 of 3) was made with other options than " + P1 +
                       ": permutation shuffles=100 seed=-2, not permutation shuffles=200 seed=-2\n"},
        RefusedSet{"OtherSeed", {P1, "seeded-2-of-3.partial", P3}, 2,
                   "zelvora: The partial seeded-2-of-3.partial (part 2 of 3) was made with other options than " + P1},
        RefusedSet{"CutShort", {P1, "cut.partial", P3}, 2, "zelvora: The file cut.partial is no partial result of zelvora run --part: line "},
        RefusedSet{"AnotherVersion", {P1, "version-6.partial", P3}, 2,
                   "zelvora: The file version-6.partial is no partial result of zelvora run --part: it is of format "
                   "version 6; this program reads versions 2 to 5\n"},
        RefusedSet{"TheInput", {P1, "in.txt", P3}, 2, "zelvora: The file in.txt is no partial result of zelvora run --part: line 1: "},
        RefusedSet{"NotThere", {P1, "nowhere.partial", P3}, 1, "zelvora: The file nowhere.partial was not found\n"},
        RefusedSet{"ReportIsAPartial", {P1, P2, P3}, 1, "zelvora: The file " + P3 + " is a partial: it is left untouched\n", P3}),
    [](const ::testing::TestParamInfo<RefusedSet>& info) { return std::string(info.param.name); });

// `run --part` is a part's run: its partial and nothing else; what it cannot take is a usage error.
struct PartUsage {
    const char* name;
    std::vector<std::string> words;
    // The errors must begin with this text, but may go on after it, as with the K/N cases, which
    // give only the start.
    std::string message;
};

void PrintTo(const PartUsage& c, std::ostream* os) { *os << c.name; }

class PartUsages : public ::testing::TestWithParam<PartUsage> {};

// The status 64 is the conventional one for wrong usage (EX_USAGE), apart from the 1, 2 and 3 used
// for failures with files.
TEST_P(PartUsages, AreRefusedBeforeAnythingIsWritten) {
    const PartUsage& c = GetParam();
    TempDir dir;
    std::filesystem::copy_file(testing::fixturePath("generated-3-populations-8-sites.txt"), dir / "in.txt");
    const RunResult run = testing::runCommand(c.words, dir.path);
    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_EQ(run.errors.rfind(c.message, 0), 0u) << run.errors;
    // Counts the directory's entries, `{}` being the end iterator. The one entry allowed is
    // in.txt, so a partial, report or table created before the refusal would show here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

// PartZero and PartPastN test the two ends of the range: K runs from 1 to N, so 0/2 and 3/2 are
// refused in the same way as the word in 1/two.
INSTANTIATE_TEST_SUITE_P(
    Run, PartUsages,
    ::testing::Values(
        PartUsage{"PartWithoutPartial", {"run", "in.txt", "--part", "1/2"}, "zelvora: --part requires --partial\n"},
        PartUsage{"PartialWithoutPart", {"run", "in.txt", "--partial", "p"}, "zelvora: --partial requires --part\n"},
        PartUsage{"PartAndReport", {"run", "in.txt", "r.report", "--part", "1/2", "--partial", "p"},
                  "zelvora: A part writes its partial, not a report: the report comes from zelvora gather\n"},
        PartUsage{"PartAndTable", {"run", "in.txt", "--part", "1/2", "--partial", "p", "--sites-table", "s.tsv"},
                  "zelvora: --sites-table excludes --part\n"},
        PartUsage{"PartZero", {"run", "in.txt", "--part", "0/2", "--partial", "p"}, "zelvora: --part: K/N expected"},
        PartUsage{"PartPastN", {"run", "in.txt", "--part", "3/2", "--partial", "p"}, "zelvora: --part: K/N expected"},
        PartUsage{"PartNoNumber", {"run", "in.txt", "--part", "1/two", "--partial", "p"}, "zelvora: --part: K/N expected"},
        PartUsage{"GatherWithoutReport", {"gather", "p"}, "zelvora: PARTIALS: "}),
    [](const ::testing::TestParamInfo<PartUsage>& info) { return std::string(info.param.name); });

// A part writes its partial only: no report, no table, and it leaves an old report alone.
TEST(RunPart, WritesItsPartialAndNothingElse) {
    TempDir dir;
    std::filesystem::copy_file(testing::fixturePath("generated-6-populations-20-sites.txt"), dir / "in.txt");
    const RunResult part = runPart(dir, {"in.txt"}, TEST_OPTIONS, 2, 3, "p.partial");
    ASSERT_EQ(part.exitStatus, 0) << part.errors;
    EXPECT_EQ(part.console, "");
    // The one line a part of a text input writes: it reads the whole file.
    EXPECT_EQ(part.errors, "zelvora: part 2 of 3 read the whole input file in.txt: 20 sites (a part reads only its share of an indexed VCF or BCF, or of a PLINK 1 binary set)\n");
    // The two entries are in.txt and p.partial.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
    const std::string partial = testing::readFile(dir / "p.partial");
    EXPECT_EQ(partial.rfind("zelvora-partial 5\npart 2 3\n", 0), 0u);
    // The line breaks on both sides make this match a whole line. Of 20 sites in three parts, the
    // second holds sites 7 to 13, between 1 to 6 and 14 to 20.
    EXPECT_NE(partial.find("\nsites 20 7 13\n"), std::string::npos);
    EXPECT_EQ(partial.substr(partial.size() - 4), "end\n");
}

// A partial or a gathered report that cannot be written in full is a write failure (status 3),
// as the run's report is.
TEST(SplitRun, AFullDiskIsAWriteFailure) {
    TempDir dir;
    std::filesystem::copy_file(testing::fixturePath("generated-3-populations-8-sites.txt"), dir / "in.txt");
    const RunResult part = runPart(dir, {"in.txt"}, TEST_OPTIONS, 1, 1, "/dev/full");
    EXPECT_EQ(part.exitStatus, 3);
    EXPECT_EQ(part.errors, "zelvora: part 1 of 1 read the whole input file in.txt: 8 sites (a part reads only its share of an indexed VCF or BCF, or of a PLINK 1 binary set)\n"
                           "zelvora: The file /dev/full could not be written in full\n");
    // A good partial is made first, so that the gather gets through its reading and fails only
    // when it writes the report.
    ASSERT_EQ(runPart(dir, {"in.txt"}, TEST_OPTIONS, 1, 1, "p.partial").exitStatus, 0);
    const RunResult gathered = testing::runCommand({"gather", "p.partial", "/dev/full"}, dir.path);
    EXPECT_EQ(gathered.exitStatus, 3);
    EXPECT_EQ(gathered.errors, "zelvora: The file /dev/full could not be written in full\n");
}

} // namespace
} // namespace zelvora
