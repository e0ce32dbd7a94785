// What the gather reads, through the real binary: partials damaged or forged line by line are
// refused naming the partial and the line (values no part writes, counts the file cannot hold,
// text of another kind), files that are no regular files are refused up front, a partial
// replaced under its name between the header pass and its whole reading is refused, and parts
// whose options differ only where they name one run are taken together.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

using testing::RunResult;
using testing::TempDir;

const std::vector<std::string> VCF = {"run", "char-lakes.vcf.gz", "--populations", "char-lakes-populations.tsv"};
const std::vector<std::string> PART_OPTIONS = {"--permutation", "--shuffles", "20", "--windows", "2000000:1000000",
                                               "--pairs", "-q"};

std::vector<std::string> joined(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

void copyExample(const TempDir& dir, const std::string& name) {
    std::filesystem::copy_file(testing::examplePath(name), dir / name);
}

// Part K of 2 of the example VCF, with the test, windows and pairs, as FILE.
void runVcfPart(const TempDir& dir, int k, const std::string& file, const std::vector<std::string>& more = {}) {
    std::vector<std::string> words = joined(VCF, {"--part", std::to_string(k) + "/2", "--partial", file});
    const RunResult part = testing::runCommand(joined(joined(words, PART_OPTIONS), more), dir.path);
    ASSERT_EQ(part.exitStatus, 0) << part.errors;
}

// The two partials of the example, made once for every case.
class Partials : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        made = std::make_unique<TempDir>();
        copyExample(*made, "char-lakes.vcf.gz");
        copyExample(*made, "char-lakes-populations.tsv");
        runVcfPart(*made, 1, "p1.partial");
        runVcfPart(*made, 2, "p2.partial");
        first = testing::readFile(*made / "p1.partial");
        second = testing::readFile(*made / "p2.partial");
    }
    static void TearDownTestSuite() { made.reset(); }

    // Gathers p1.partial and `secondText` as p2.partial, with every table.
    static RunResult gatherWith(const TempDir& dir, const std::string& secondText) {
        testing::writeFile(dir / "p1.partial", first);
        testing::writeFile(dir / "p2.partial", secondText);
        return gatherBoth(dir, "p2.partial");
    }
    static RunResult gatherBoth(const TempDir& dir, const std::string& secondName,
                                const std::string& launcher = "") {
        return testing::runProgram("", dir.path, launcher,
                                   {"gather", "p1.partial", secondName, "out.report", "--sites-table", "sites.tsv",
                                    "--windows-table", "windows.tsv", "--pairs-table", "pairs.tsv"});
    }
    static void expectNothingWritten(const TempDir& dir) {
        for (const char* name : {"out.report", "sites.tsv", "windows.tsv", "pairs.tsv"})
            EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    }

    static std::unique_ptr<TempDir> made;
    static std::string first, second;
};

std::unique_ptr<TempDir> Partials::made;
std::string Partials::first, Partials::second;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string textOf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// One line of part 2 changed: the line `offset` after the first that starts with `anchor`, its
// tab-separated field `field` (or, at -1, the whole line) replaced by `text`.
struct Forgery {
    const char* name;
    const char* anchor;
    int offset;
    int field;
    std::string text;
    std::string fault; // what the gather says of that line
};

void PrintTo(const Forgery& c, std::ostream* os) { *os << c.name; }

// The forged text, and the number of the line changed.
std::string forged(const std::string& original, const Forgery& c, int& lineNumber) {
    std::vector<std::string> lines = linesOf(original);
    std::size_t at = 0;
    while (at < lines.size() && lines[at].rfind(c.anchor, 0) != 0) ++at;
    at += static_cast<std::size_t>(c.offset);
    EXPECT_LT(at, lines.size()) << c.anchor;
    lineNumber = static_cast<int>(at) + 1;
    if (c.field < 0) {
        lines[at] = c.text;
    } else {
        std::vector<std::string> fields;
        std::istringstream row(lines[at]);
        for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
        fields.at(static_cast<std::size_t>(c.field)) = c.text;
        lines[at] = fields.front();
        for (std::size_t f = 1; f < fields.size(); ++f) lines[at] += "\t" + fields[f];
    }
    return textOf(lines);
}

class ForgedPartials : public Partials, public ::testing::WithParamInterface<Forgery> {};

TEST_P(ForgedPartials, AreRefusedNamingThePartialAndTheLine) {
    const Forgery& c = GetParam();
    TempDir dir;
    int line = 0;
    const RunResult gathered = gatherWith(dir, forged(second, c, line));
    EXPECT_EQ(gathered.exitStatus, 2);
    EXPECT_EQ(gathered.errors, "zelvora: The file p2.partial is no partial result of zelvora run --part: line " +
                                   std::to_string(line) + ": " + c.fault + "\n");
    expectNothingWritten(dir);
}

const std::string POINTS = "a site's points expected";
const std::string MAXIMA = "a shuffle's maxima expected (numbers of -1 or more)";
const std::string WINDOW_MAXIMA = "a shuffle's window maxima expected (numbers of -1 or more)";
const std::string CELL = "a population's allele counts expected";
const std::string TOO_MANY = "the populations, sites, shuffles, windows and pairs of the header need more lines than "
                             "the file holds";

INSTANTIATE_TEST_SUITE_P(
    Gather, ForgedPartials,
    ::testing::Values(
        // Values no part writes.
        Forgery{"HugePoint", "[permutation]", 1, 0, "1e300", POINTS},
        Forgery{"InfinitePoint", "[permutation]", 1, 2, "inf", POINTS},
        Forgery{"PointPastTheStatistics", "[permutation]", 1, 1, "0x1p+120", POINTS},
        Forgery{"CountBelowUndefined", "[permutation]", 1, 4, "-2", "a site's counts of shuffles expected"},
        Forgery{"SiteUntestedWithValue", "[permutation]", 1, 5, "-1",
                "a site's count of shuffles is -1 where its value is defined, or the other way round"},
        Forgery{"InfiniteMaximum", "[maxima]", 1, 0, "inf", MAXIMA},
        Forgery{"MinusInfiniteMaximum", "[maxima]", 2, 1, "-inf", MAXIMA},
        Forgery{"UndefinedMaximum", "[maxima]", 1, 1, "nan", MAXIMA},
        Forgery{"MaximumBelowItsStart", "[maxima]", 1, 0, "-0x1.000002p+0", MAXIMA},
        Forgery{"InfiniteWindowMaximum", "[window-maxima]", 1, 1, "inf", WINDOW_MAXIMA},
        Forgery{"AbsurdSeconds", "seconds", 0, -1, "seconds 9223372036854775807",
                "the test's seconds expected (a century at most)"},
        Forgery{"HeterozygotesAboveCopies", "[sites]", 1, 2, "9,A1+3,C17", CELL},
        Forgery{"HomozygoteOfOneCopy", "[sites]", 1, 2, "9,A17,C1", CELL},
        Forgery{"PairTestedWithoutTheta", "[pairs]", 1, 1, "nan",
                "a pair's count of shuffles is -1 where its theta is defined, or the other way round"},
        Forgery{"PairUntestedWithTheta", "[pairs]", 1, 5, "-1",
                "a pair's count of shuffles is -1 where its theta is defined, or the other way round"},
        Forgery{"HugePairTheta", "[pairs]", 1, 1, "1e300", "a pair's sites, theta and Fst(w) expected"},
        // Counts the file cannot hold, refused before anything is sized to them.
        Forgery{"ShufflesPastTheFile", "test", 0, -1, "test 400000000", "more shuffles than the file has lines"},
        Forgery{"SitesPastTheFile", "sites", 0, -1, "sites 2000000000 1000000001 2000000000",
                "more sites than the file has lines"},
        Forgery{"WindowsPastTheFile", "windows", 0, -1, "windows 2000000:1000000 0 200000000 2 200000000",
                "more windows than the file has lines"},
        Forgery{"PairsPastTheFile", "pairs", 0, -1, "pairs 2000000000 1 2000000000", "more pairs than the file has lines"},
        Forgery{"ContigsPastTheFile", "contigs", 0, -1, "contigs 2000000000", "more contigs than the file has lines"},
        // Text of another kind.
        Forgery{"CarriageReturn", "options", 0, -1, "options permutation shuffles=20 seed=-2\r",
                "the line ends in a carriage return (CR): the file has CRLF line ends, a partial has LF only"},
        Forgery{"NulByte", "[sites]", 2, 0, std::string("2235\0", 5), "a NUL byte: this is no text file"},
        Forgery{"OverlongLine", "options", 0, -1, "options " + std::string(70000, 'x'),
                "a line longer than a partial's lines are"}),
    [](const ::testing::TestParamInfo<Forgery>& info) { return std::string(info.param.name); });

// A header that says fifty million populations (and as many records) in a file of some thirty
// kilobytes is refused at that line, before anything is sized to it.
TEST_F(Partials, HeaderCountsAreCheckedAgainstTheFileBeforeAnythingIsSized) {
    TempDir dir;
    std::vector<std::string> lines = linesOf(second);
    int populationsLine = 0;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (lines[at].rfind("records ", 0) == 0) lines[at] = "records 50000000";
        if (lines[at].rfind("populations ", 0) == 0) {
            lines[at] = "populations 50000000";
            populationsLine = static_cast<int>(at) + 1;
        }
    }
    const RunResult gathered = gatherWith(dir, textOf(lines));
    EXPECT_EQ(gathered.exitStatus, 2);
    EXPECT_EQ(gathered.errors, "zelvora: The file p2.partial is no partial result of zelvora run --part: line " +
                                   std::to_string(populationsLine) + ": " + TOO_MANY + "\n");
}

// Whole files that are no partial text.
struct NotAPartial {
    const char* name;
    std::string text; // the partial's own text with CR LF line ends where empty and crlf
    std::string fault;
    bool crlf = false;
};

void PrintTo(const NotAPartial& c, std::ostream* os) { *os << c.name; }

class NotPartials : public Partials, public ::testing::WithParamInterface<NotAPartial> {};

TEST_P(NotPartials, AreRefusedAtTheirFirstLine) {
    const NotAPartial& c = GetParam();
    TempDir dir;
    const RunResult gathered = gatherWith(dir, c.crlf ? testing::withCrlfLineEnds(second) : c.text);
    EXPECT_EQ(gathered.exitStatus, 2);
    EXPECT_EQ(gathered.errors,
              "zelvora: The file p2.partial is no partial result of zelvora run --part: line 1: " + c.fault + "\n");
    expectNothingWritten(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Gather, NotPartials,
    ::testing::Values(
        NotAPartial{"CrlfLineEnds", "",
                    "the line ends in a carriage return (CR): the file has CRLF line ends, a partial has LF only", true},
        NotAPartial{"NulBytes", std::string(1 << 20, '\0'), "a NUL byte: this is no text file"},
        NotAPartial{"OneEndlessLine", std::string(1 << 20, 'z'), "a line longer than a partial's lines are"},
        NotAPartial{"Empty", "", "the file ends before its last line (end)"}),
    [](const ::testing::TestParamInfo<NotAPartial>& info) { return std::string(info.param.name); });

// What is not a regular file is refused before anything is read from it: a FIFO that nobody
// writes to is not waited for, a device is not read, and a directory is an unopenable partial.
struct NotRegular {
    const char* name;
    std::string partial;
    int status;
    std::string message;
    std::string launcher = ""; // for a pipe on standard input
};

void PrintTo(const NotRegular& c, std::ostream* os) { *os << c.name; }

class NotRegularPartials : public Partials, public ::testing::WithParamInterface<NotRegular> {};

TEST_P(NotRegularPartials, AreRefusedUpFrontWithTheReason) {
    const NotRegular& c = GetParam();
    TempDir dir;
    testing::writeFile(dir / "p1.partial", first);
    ASSERT_EQ(mkfifo((dir / "fifo.partial").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.partial");
    const RunResult gathered = gatherBoth(dir, c.partial, c.launcher);
    EXPECT_EQ(gathered.exitStatus, c.status);
    EXPECT_EQ(gathered.errors, c.message);
    expectNothingWritten(dir);
}

const std::string REGULAR = ": a partial is read twice (its header first), so it must be a regular file\n";

INSTANTIATE_TEST_SUITE_P(
    Gather, NotRegularPartials,
    ::testing::Values(
        NotRegular{"FifoWithoutWriter", "fifo.partial", 2, "zelvora: The file fifo.partial is not a regular file" + REGULAR},
        NotRegular{"PipeOnStandardInput", "/dev/stdin", 2, "zelvora: The file /dev/stdin is not a regular file" + REGULAR,
                   "sh -c 'cat p1.partial | exec \"$0\" \"$@\"'"},
        NotRegular{"Device", "/dev/zero", 2, "zelvora: The file /dev/zero is not a regular file" + REGULAR},
        NotRegular{"Directory", "folder.partial", 1,
                   "zelvora: The file folder.partial was not found\nzelvora: Reason: Is a directory\n"}),
    [](const ::testing::TestParamInfo<NotRegular>& info) { return std::string(info.param.name); });

// A partial replaced under its name after its header was checked with the set: by the same bytes
// in another file, or by a part of another input with more populations (which the gather once
// copied past its tables). The fault library renames the replacement in at the file's second open.
struct Replacement {
    const char* name;
    bool otherInput;
};

void PrintTo(const Replacement& c, std::ostream* os) { *os << c.name; }

class ReplacedPartials : public Partials, public ::testing::WithParamInterface<Replacement> {};

TEST_P(ReplacedPartials, AreRefusedAsChangedWhileGathered) {
    TempDir dir;
    testing::writeFile(dir / "p1.partial", first);
    testing::writeFile(dir / "p2.partial", second);
    if (GetParam().otherInput) {
        std::filesystem::copy_file(testing::fixturePath("generated-6-populations-20-sites.txt"), dir / "six.txt");
        const RunResult part = testing::runCommand(
            joined({"run", "six.txt", "--part", "2/2", "--partial", "swap.partial"}, PART_OPTIONS), dir.path);
        ASSERT_EQ(part.exitStatus, 0) << part.errors;
    } else {
        testing::writeFile(dir / "swap.partial", second);
    }
    const RunResult gathered = gatherBoth(
        dir, "p2.partial",
        "env ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD='" ZELVORA_FAULT_SHIM
        "' ZELVORA_FAULT_REPLACE=p2.partial ZELVORA_FAULT_REPLACE_WITH=swap.partial");
    EXPECT_FALSE(std::filesystem::exists(dir / "swap.partial")) << "the file was not replaced";
    EXPECT_EQ(gathered.exitStatus, 2);
    EXPECT_EQ(gathered.errors, "zelvora: The file p2.partial changed while it was gathered\n");
    expectNothingWritten(dir);
}

INSTANTIATE_TEST_SUITE_P(Gather, ReplacedPartials,
                         ::testing::Values(Replacement{"BySameBytes", false}, Replacement{"ByMorePopulations", true}),
                         [](const ::testing::TestParamInfo<Replacement>& info) { return std::string(info.param.name); });

// Options that differ in a header line the options line leaves out are named by that line.
TEST_F(Partials, OptionsThatDifferOnlyInTheHeaderAreNamed) {
    struct Case {
        const char* anchor;
        std::string line;
        std::string difference;
    };
    for (const Case& c : {Case{"test ", "test 10", "test 10, not test 20"},
                          Case{"windows ", "windows 2000000:999999 0 2 2 2",
                               "windows 2000000:999999 0, not windows 2000000:1000000 0"},
                          Case{"windows ", "windows 2000000:1000000 3 2 2 2",
                               "windows 2000000:1000000 3, not windows 2000000:1000000 0"}}) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        int line = 0;
        const RunResult gathered = gatherWith(dir, forged(second, Forgery{"", c.anchor, 0, -1, c.line, ""}, line));
        EXPECT_EQ(gathered.exitStatus, 2);
        EXPECT_EQ(gathered.errors, "zelvora: The partial p2.partial (part 2 of 2) was made with other options than "
                                   "p1.partial: " + c.difference + "\n");
        expectNothingWritten(dir);
    }
}

// --seed S and --seed -S draw the same stream: their parts are parts of one run, whose report the
// gather writes.
TEST(SeedsOfOneStream, AreGatheredTogether) {
    TempDir dir;
    copyExample(dir, "char-lakes.vcf.gz");
    copyExample(dir, "char-lakes-populations.tsv");
    runVcfPart(dir, 1, "p1.partial", {"--seed", "5"});
    runVcfPart(dir, 2, "p2.partial", {"--seed", "-5"});
    const RunResult whole = testing::runCommand(
        joined(VCF, {"whole.report", "--permutation", "--shuffles", "20", "--seed", "5", "-q"}),
        dir.path);
    ASSERT_EQ(whole.exitStatus, 0) << whole.errors;
    const RunResult gathered = testing::runCommand({"gather", "p1.partial", "p2.partial", "out.report"}, dir.path);
    ASSERT_EQ(gathered.exitStatus, 0) << gathered.errors;
    EXPECT_EQ(testing::withoutMinutes(testing::readFile(dir / "out.report")),
              testing::withoutMinutes(testing::readFile(dir / "whole.report")));
}

} // namespace
} // namespace zelvora
