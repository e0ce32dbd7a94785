/*
 * Checks the text input reader, readInputFile, and the check that goes before it, checkInputFile,
 * on files held in memory. readText runs the reader with fresh tables and brings back what it
 * filled in, printed and reported, while checkText runs the check alone and notes where it left
 * the stream. The case tables pair an input text with its expected outcome: tables and unknown
 * characters, notes on trailing records, or acceptance and refusal. Further tests compare line
 * endings and read a file that fills the classic table sizes.
 */
#include "base/input_reader.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

// Code order of the tally, written out here so that the test does not lean on the
// reader's own lookup table.
constexpr const char* CODE_ORDER = "ACGTRYMWSK1234-";

// Slot of a code in the tally, from 1: A gives 1, '4' gives 14, '-' gives 15. The character must
// be in CODE_ORDER; '.' is not, so the missing count has to be looked up apart from this.
int codeOf(char genotype) { return static_cast<int>(std::strchr(CODE_ORDER, genotype) - CODE_ORDER) + 1; }

// What one run of the reader left behind. The streams are closed by the time a test sees this, so
// their contents are held as strings.
struct ReadOutcome {
    bool ok = false;
    std::string console;
    std::string report;
    InputFault fault{};
    std::unique_ptr<PopulationList> populations = std::make_unique<PopulationList>();
    std::unique_ptr<GenotypeTally> tally = std::make_unique<GenotypeTally>();
    SiteList sites{};
};

// Runs the reader on `text` as the input file, with fresh tables, capturing the console
// and the output file.
ReadOutcome readText(std::string text) {
    // The text is a copy of its own because fmemopen wants a writable buffer; it must outlive the
    // stream, which is closed before the return.
    ReadOutcome outcome;
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    std::FILE* out = std::tmpfile();
    // Thrown before the capture starts, so a failure here leaves no capture of stdout open for the
    // next test.
    if (in == nullptr || out == nullptr) throw std::runtime_error("cannot open the in-memory files");
    ::testing::internal::CaptureStdout();
    outcome.ok = readInputFile(in, out, outcome.sites, *outcome.populations, *outcome.tally, outcome.fault);
    outcome.console = ::testing::internal::GetCapturedStdout();
    // Must come before the fclose below, as a tmpfile is deleted when it is closed.
    outcome.report = testing::streamText(out);
    std::fclose(in);
    std::fclose(out);
    return outcome;
}

// Runs the check alone and returns its verdict; the site list it fills is dropped.
bool checkText(std::string text, InputFault& fault, long& positionAfter) {
    SiteList sites{};
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    if (in == nullptr) throw std::runtime_error("cannot open the in-memory file");
    bool ok = checkInputFile(in, sites, fault);
    // Read while the stream is still open and before anything else moves it, so it is the position
    // the check itself left.
    positionAfter = std::ftell(in);
    std::fclose(in);
    return ok;
}

// One expected non-zero cell of the tally; genotype '.' names the missing count.
struct TallyCell {
    int pop;
    int site;
    char genotype;
    int expected;
};

// One input and everything the reader should make of it. The vectors count from 0, while the
// reader's tables count from 1, hence the shifts by one in the test.
struct ReaderCase {
    const char* name;
    std::string input;
    std::string title;
    // The number as the header declares it, even when it is negative and no record is read.
    int nLines;
    std::vector<int> sitePos;
    std::vector<std::string> popNames;
    std::vector<int> sampleSizes;
    // The test also compares the sum of these with the whole tally, so a cell left out or listed
    // twice fails the case.
    std::vector<TallyCell> cells; // every cell that is not zero
    std::vector<std::string> unknown; // the output file's lines; the console adds "->"
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// The longest title stored with its line feed: 97 characters and the feed make 98. One character
// more fills the space and the feed is dropped from the title. Both strings must stay above
// READER_CASES, which uses them: objects at namespace scope in one file are built from top to
// bottom.
const std::string TITLE_97(97, 'T');
const std::string TITLE_98(98, 'T');

// Header numbers follow C's integer syntax, so 010 is 8 and 0x1A is 26. In the expected messages
// LINE counts from 1 but POS from 0: the 'a' of "ACa" is at POS 2 and adds to the missing count of
// site 3.
const ReaderCase READER_CASES[] = {
    {"ThreeRecordsTwoPopulations",
     "title\n3 2\n1 2\nP1 AC\nP1 AG\nP2 .T\n",
     "title\n", 3, {1, 2}, {"P1", "P2"}, {2, 1},
     {{1, 1, 'A', 2}, {1, 2, 'C', 1}, {1, 2, 'G', 1}, {2, 1, '.', 1}, {2, 2, 'T', 1}},
     {}},
    {"NameThatComesBackStartsAnotherPopulation",
     "t\n4 1\n5\nP1 A\nP1 C\nP2 G\nP1 T\n",
     "t\n", 4, {5}, {"P1", "P2", "P1"}, {2, 1, 1},
     {{1, 1, 'A', 1}, {1, 1, 'C', 1}, {2, 1, 'G', 1}, {3, 1, 'T', 1}},
     {}},
    {"NamesDifferingInCaseAreDifferentPopulations",
     "t\n3 1\n5\np1 A\nP1 C\nP1 G\n",
     "t\n", 3, {5}, {"p1", "P1"}, {1, 2},
     {{1, 1, 'A', 1}, {2, 1, 'C', 1}, {2, 1, 'G', 1}},
     {}},
    {"HeaderNumbersInIntegerSyntax",
     "t\n0x2 03\n010 0x1A -12\nP1 ACG\nP1 TTT\n",
     "t\n", 2, {8, 26, -12}, {"P1"}, {2},
     {{1, 1, 'A', 1}, {1, 1, 'T', 1}, {1, 2, 'C', 1}, {1, 2, 'T', 1}, {1, 3, 'G', 1}, {1, 3, 'T', 1}},
     {}},
    {"HeaderAndRecordsSpreadOverSeveralLines",
     "t\n2\n\n 3\t\n 57\n  103\n\t999\nP1\nACG\n\nP1 TTT\n",
     "t\n", 2, {57, 103, 999}, {"P1"}, {2},
     {{1, 1, 'A', 1}, {1, 1, 'T', 1}, {1, 2, 'C', 1}, {1, 2, 'T', 1}, {1, 3, 'G', 1}, {1, 3, 'T', 1}},
     {}},
    {"HeaderAndRecordsOnOneLine",
     "t\n2 3 57 103 999 P1 ACG P1 TTT",
     "t\n", 2, {57, 103, 999}, {"P1"}, {2},
     {{1, 1, 'A', 1}, {1, 1, 'T', 1}, {1, 2, 'C', 1}, {1, 2, 'T', 1}, {1, 3, 'G', 1}, {1, 3, 'T', 1}},
     {}},
    {"CharactersPastTheSitesAreNotExamined",
     "t\n2 2\n1 2\nP1 ACx?\nP1 GT-Aa\n",
     "t\n", 2, {1, 2}, {"P1"}, {2},
     {{1, 1, 'A', 1}, {1, 1, 'G', 1}, {1, 2, 'C', 1}, {1, 2, 'T', 1}},
     {}},
    {"LowerCaseLetterReportedWithRecordAndPosition",
     "t\n5 3\n1 2 3\nP1 ACG\nP1 ACG\nP2 ACG\nP2 ACG\nP2 ACa\n",
     "t\n", 5, {1, 2, 3}, {"P1", "P2"}, {2, 3},
     {{1, 1, 'A', 2}, {1, 2, 'C', 2}, {1, 3, 'G', 2}, {2, 1, 'A', 3}, {2, 2, 'C', 3}, {2, 3, 'G', 2},
      {2, 3, '.', 1}}, // an unknown character counts as missing
     {"Unknown character in nuc. seq. LINE 5 POS 2 CHAR a \n"}},
    {"EveryUnknownCharacterReportedInReadingOrder",
     "t\n2 3\n1 2 3\nP1 NA0\nP1 A5*\n",
     "t\n", 2, {1, 2, 3}, {"P1"}, {2},
     {{1, 1, 'A', 1}, {1, 2, 'A', 1}, {1, 1, '.', 1}, {1, 2, '.', 1}, {1, 3, '.', 2}},
     {"Unknown character in nuc. seq. LINE 1 POS 0 CHAR N \n", "Unknown character in nuc. seq. LINE 1 POS 2 CHAR 0 \n",
      "Unknown character in nuc. seq. LINE 2 POS 1 CHAR 5 \n", "Unknown character in nuc. seq. LINE 2 POS 2 CHAR * \n"}},
    // LINE counts records, not lines of the file.
    {"RecordNumberCountsRecordsNotFileLines",
     "t\n2\n2\n1\n2\nP1\nAC\nP1\nAz\n",
     "t\n", 2, {1, 2}, {"P1"}, {2},
     {{1, 1, 'A', 2}, {1, 2, 'C', 1}, {1, 2, '.', 1}},
     {"Unknown character in nuc. seq. LINE 2 POS 1 CHAR z \n"}},
    {"EveryCodeAndTheMissingMark",
     "t\n16 1\n7\nP A\nP C\nP G\nP T\nP R\nP Y\nP M\nP W\nP S\nP K\nP 1\nP 2\nP 3\nP 4\nP -\nP .\n",
     "t\n", 16, {7}, {"P"}, {16},
     {{1, 1, 'A', 1}, {1, 1, 'C', 1}, {1, 1, 'G', 1}, {1, 1, 'T', 1}, {1, 1, 'R', 1}, {1, 1, 'Y', 1},
      {1, 1, 'M', 1}, {1, 1, 'W', 1}, {1, 1, 'S', 1}, {1, 1, 'K', 1}, {1, 1, '1', 1}, {1, 1, '2', 1},
      {1, 1, '3', 1}, {1, 1, '4', 1}, {1, 1, '-', 1}, {1, 1, '.', 1}},
     {}},
    {"NoRecordsDeclared", "t\n0 2\n1 2\n", "t\n", 0, {1, 2}, {}, {}, {}, {}},
    {"NegativeRecordCountReadsNoRecord", "t\n-3 1\n4\n", "t\n", -3, {4}, {}, {}, {}, {}},
    {"NoSitesExaminesNoCharacter",
     "t\n2 0\nP1 xyz\nP2 .\n",
     "t\n", 2, {}, {"P1", "P2"}, {1, 1}, {}, {}},
    {"TitleOf97CharactersKeepsItsLineFeed",
     TITLE_97 + "\n2 1\n5\nP1 A\nP1 C\n",
     TITLE_97 + "\n", 2, {5}, {"P1"}, {2}, {{1, 1, 'A', 1}, {1, 1, 'C', 1}}, {}},
    {"TitleOf98CharactersWithoutLineFeedHeaderStillRead",
     TITLE_98 + "\n2 1\n5\nP1 A\nP1 C\n",
     TITLE_98, 2, {5}, {"P1"}, {2}, {{1, 1, 'A', 1}, {1, 1, 'C', 1}}, {}},
    {"CrLfTitleOf97CharactersStoresNoCarriageReturn",
     testing::withCrlfLineEnds(TITLE_97 + "\n2 1\n5\nP1 A\nP1 C\n"),
     TITLE_97 + "\n", 2, {5}, {"P1"}, {2}, {{1, 1, 'A', 1}, {1, 1, 'C', 1}}, {}},
    {"CrLfTitleOf98Characters",
     testing::withCrlfLineEnds(TITLE_98 + "\n2 1\n5\nP1 A\nP1 C\n"),
     TITLE_98, 2, {5}, {"P1"}, {2}, {{1, 1, 'A', 1}, {1, 1, 'C', 1}}, {}},
};

class ReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderCases, FillsTablesAndReportsUnknownCharacters) {
    const ReaderCase& c = GetParam();
    ReadOutcome outcome = readText(c.input);
    // The later checks mean nothing after a refusal, so stop here and show the reader's own
    // reason.
    ASSERT_TRUE(outcome.ok) << outcome.fault.text;

    const SiteList& sites = outcome.sites;
    EXPECT_EQ(std::string(sites.title.data()), c.title);
    EXPECT_EQ(sites.nLines, c.nLines);
    // ASSERT, since the loop below indexes by the expected size.
    ASSERT_EQ(sites.nSites, static_cast<int>(c.sitePos.size()));
    for (std::size_t i = 0; i < c.sitePos.size(); ++i) EXPECT_EQ(sites.sitePos[i + 1], c.sitePos[i]) << "site " << i + 1;

    const PopulationList& pops = *outcome.populations;
    // The loop below runs to the reader's own count, so a larger one would index past the expected
    // names.
    ASSERT_EQ(pops.nPop, static_cast<int>(c.popNames.size()));
    for (int p = 1; p <= pops.nPop; ++p) {
        EXPECT_EQ(std::string(pops.popName[p].data()), c.popNames[p - 1]) << "population " << p;
        EXPECT_EQ(pops.sampleSize[p], c.sampleSizes[p - 1]) << "population " << p;
    }

    const GenotypeTally& tally = *outcome.tally;
    long expectedTotal = 0;
    for (const TallyCell& cell : c.cells) {
        // '.' has no code slot; its count is kept in a table of its own.
        int actual = cell.genotype == '.' ? tally.missing[cell.pop][cell.site]
                                          : tally.count[cell.pop][cell.site][codeOf(cell.genotype)];
        EXPECT_EQ(actual, cell.expected) << "population " << cell.pop << " site " << cell.site << " '"
                                         << cell.genotype << "'";
        expectedTotal += cell.expected;
    }
    // Nothing counted beyond the listed cells: no stray population, site or code.
    long total = 0;
    // Takes in slot 0 and the slots past the sizes in use. With the listed cells already matched,
    // an equal total means the rest are zero. The first case lists 2 + 1 + 1 + 1 + 1 = 6, which is
    // 3 records of 2 sites.
    for (const auto& bySite : tally.count)
        for (const auto& byCode : bySite)
            for (int n : byCode) total += n;
    for (const auto& bySite : tally.missing)
        for (int n : bySite) total += n;
    EXPECT_EQ(total, expectedTotal);

    std::string console, report;
    for (const std::string& line : c.unknown) {
        // The console shows the same line as the output file, with an arrow before it.
        console += "->" + line;
        report += line;
    }
    // Whole texts are compared, so the order of the messages counts, and an extra one, such as a
    // note on trailing records, fails the case.
    EXPECT_EQ(outcome.console, console);
    EXPECT_EQ(outcome.report, report);
}

INSTANTIATE_TEST_SUITE_P(InputReader, ReaderCases, ::testing::ValuesIn(READER_CASES),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

// Exactly nLines records are read; what follows them is counted in records (name and string
// pairs, a name alone counting as one) and named in one console line, never in the report.
struct TrailingCase {
    const char* name;
    std::string input;
    // Only the records that are read count here, one number per population in file order.
    std::vector<int> sampleSizes;
    std::string console;
};

void PrintTo(const TrailingCase& c, std::ostream* os) { *os << c.name; }

// 100 records declared and 116 written: 40 lake, 55 sea, then 21 pond of which 5 are read.
std::string declaredHundredWritten116() {
    std::string text = "Hundred\n100 1\n5\n";
    // Records 96 to 116 are pond, so reading stops inside a population: 96 to 100 give its 5.
    for (int i = 1; i <= 116; ++i) text += std::string(i <= 40 ? "lake" : i <= 95 ? "sea" : "pond") + " A\n";
    return text;
}

// The note changes its wording with the numbers: "record follows" for one, "records follow" for
// more, and "follow the header" when none was declared. In the third case "P2 x", "P3 G" and the
// lone "P3" make 3. White space alone is no record and brings no note.
const TrailingCase TRAILING_CASES[] = {
    {"SixteenMoreRecords", declaredHundredWritten116(), {40, 55, 5},
     "->Note: 16 more records follow record 100; only the 100 declared in the header are read\n"},
    {"OneMoreRecord", "t\n1 1\n5\nP1 A\nP2 C\n", {1},
     "->Note: 1 more record follows record 1; only the 1 declared in the header is read\n"},
    {"ANameWithoutItsString", "t\n2 1\n5\nP1 A\nP1 C\nP2 x\nP3 G\nP3\n", {2},
     "->Note: 3 more records follow record 2; only the 2 declared in the header are read\n"},
    {"RecordsAfterAHeaderThatDeclaresNone", "t\n-3 1\n4\nP1 A\nP1 A\n", {},
     "->Note: 2 records follow the header; none is read, as it declares -3\n"},
    {"OnlyWhiteSpaceAfter", "t\n1 1\n5\nP1 A\n\n \t\r\n\n", {1}, ""},
    {"NothingAfter", "t\n1 1\n5\nP1 A", {1}, ""},
};

class TrailingText : public ::testing::TestWithParam<TrailingCase> {};

TEST_P(TrailingText, IsNamedNotRead) {
    const TrailingCase& c = GetParam();
    ReadOutcome outcome = readText(c.input);
    ASSERT_TRUE(outcome.ok) << outcome.fault.text;
    const PopulationList& pops = *outcome.populations;
    // Names seen only past the declared records must not become populations; in the third case P2
    // and P3 are left out and nPop stays 1.
    ASSERT_EQ(pops.nPop, static_cast<int>(c.sampleSizes.size()));
    for (int p = 1; p <= pops.nPop; ++p) EXPECT_EQ(pops.sampleSize[p], c.sampleSizes[p - 1]) << "population " << p;
    EXPECT_EQ(outcome.console, c.console);
    EXPECT_EQ(outcome.report, ""); // not even the unread "x" is reported
}

INSTANTIATE_TEST_SUITE_P(InputReader, TrailingText, ::testing::ValuesIn(TRAILING_CASES),
                         [](const ::testing::TestParamInfo<TrailingCase>& info) { return info.param.name; });

TEST(InputReader, CrLfFileReadsExactlyAsLfFile) {
    // The file's text as it stands serves as the LF side, and its converted copy as the CRLF side.
    std::string lf = testing::readFile(testing::fixturePath("example-input.txt"));
    ReadOutcome fromLf = readText(lf);
    const SiteList& lfSites = fromLf.sites;
    ReadOutcome fromCrLf = readText(testing::withCrlfLineEnds(lf));
    ASSERT_TRUE(fromLf.ok && fromCrLf.ok);

    const SiteList& crLfSites = fromCrLf.sites;
    // Fixed expectations stand beside the comparisons of the two runs, since a mistake made alike
    // in both would pass the comparisons alone.
    EXPECT_EQ(std::string(crLfSites.title.data()), "Example data: two segregating sites\n");
    // Compares the full character arrays, so a carriage return left behind the terminator would
    // show as well.
    EXPECT_EQ(crLfSites.title, lfSites.title);
    EXPECT_EQ(crLfSites.nLines, 21);
    EXPECT_EQ(crLfSites.nSites, 2);
    EXPECT_EQ(crLfSites.sitePos, lfSites.sitePos);
    EXPECT_EQ(fromCrLf.populations->nPop, 3);
    EXPECT_EQ(fromCrLf.populations->popName, fromLf.populations->popName);
    EXPECT_EQ(fromCrLf.populations->sampleSize, fromLf.populations->sampleSize);
    EXPECT_EQ(fromCrLf.tally->count, fromLf.tally->count);
    EXPECT_EQ(fromCrLf.tally->missing, fromLf.tally->missing);
    // A carriage return taken for a genotype would be reported here as an unknown character.
    EXPECT_EQ(fromCrLf.console, "");
    EXPECT_EQ(fromCrLf.report, "");
}

// nPop populations of two records each, names of nameLength characters, nSites sites.
std::string fileAtCapacity(int nPop, int nSites, int nameLength) {
    // Two records per population, so the header declares 2 * nPop of them.
    std::string text = "capacity\n" + std::to_string(2 * nPop) + " " + std::to_string(nSites) + "\n";
    // Each position equals its site number, which lets a test tell the expected position from the
    // index.
    for (int s = 1; s <= nSites; ++s) text += std::to_string(s) + " ";
    text += "\n";
    for (int p = 1; p <= nPop; ++p) {
        // The last digit alone tells neighbouring populations apart, which is enough because the
        // reader starts a new one when the name changes. Population 10 ends in 0 and so still
        // differs from 9. nameLength must be at least 1.
        std::string name = std::string(nameLength - 1, 'p') + std::to_string(p % 10);
        std::string genotype;
        // Steps through the 15 codes by population and site, so a shifted index lands on another
        // code. '.' is not among them, so nothing is missing.
        for (int s = 1; s <= nSites; ++s) genotype += CODE_ORDER[(p + s) % 15];
        text += name + " " + genotype + "\n" + name + " " + std::string(nSites, 'A') + "\n";
    }
    return text;
}

TEST(InputReader, FileAtEveryCapacityIsReadInFull) {
    ReadOutcome outcome = readText(fileAtCapacity(MAX_POP, MAX_SITES, POP_NAME_MAX));
    ASSERT_TRUE(outcome.ok) << outcome.fault.text;
    // Two records of one name must fall into one population; otherwise there would be twice as
    // many.
    ASSERT_EQ(outcome.populations->nPop, MAX_POP);
    EXPECT_EQ(outcome.sites.sitePos[MAX_SITES], MAX_SITES);
    // The name fills its slot to the last character, which is the digit of population 9, so a name
    // cut short would lose it.
    EXPECT_EQ(std::string(outcome.populations->popName[MAX_POP].data()), std::string(POP_NAME_MAX - 1, 'p') + "9");
    EXPECT_EQ(outcome.populations->sampleSize[MAX_POP], 2);
    // Last population, last site: CODE_ORDER[(9 + 94) % 15] = '4' from the first record,
    // A from the second.
    EXPECT_EQ(outcome.tally->count[MAX_POP][MAX_SITES][codeOf('4')], 1);
    // This A comes from the second record, which shows that the last record was read up to its
    // last site.
    EXPECT_EQ(outcome.tally->count[MAX_POP][MAX_SITES][codeOf('A')], 1);
    // Also shows that no record was left over, as that would print a note.
    EXPECT_EQ(outcome.console, "");
}

// Input the tables cannot hold, or that ends early, is refused before anything is
// counted past a table; the check leaves the file at its start for the real pass.
struct CapacityCase {
    const char* name;
    std::string input;
    bool accepted;
};

void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }

// The first case fills the classic sizes exactly. One population or one site more is still
// accepted, but a name one character past POP_NAME_MAX is refused. The others break off or go
// wrong at a given point: the last genotype has 2 characters for 3 sites, 2 of 3 records are
// there, 2 of 4 positions are there, or a word stands where the record count should be.
const CapacityCase CAPACITY_CASES[] = {
    {"NinePopulationsAndAllSites", fileAtCapacity(MAX_POP, MAX_SITES, POP_NAME_MAX), true},
    // Past the classic sizes: the tables grow to the input.
    {"TenPopulations", fileAtCapacity(MAX_POP + 1, 3, 3), true},
    {"MoreSitesThanTheClassic", fileAtCapacity(2, MAX_SITES + 1, 3), true},
    {"NameOfSixCharacters", fileAtCapacity(2, 3, POP_NAME_MAX + 1), false},
    {"GenotypeShorterThanTheSites", "t\n2 3\n1 2 3\nP1 ACG\nP1 AC\n", false},
    {"FileEndsBeforeTheDeclaredRecords", "t\n3 1\n1\nP1 A\nP1 C\n", false},
    {"FileEndsInsideTheHeader", "t\n3 4\n1 2\n", false},
    {"TextWhereANumberBelongs", "t\nthree 1\n1\nP1 A\n", false},
};

class CapacityCases : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(CapacityCases, CheckAndReaderAgree) {
    const CapacityCase& c = GetParam();
    InputFault checkFault{};
    // Starts at a value that is no valid position, so the 0 expected below has to come from
    // checkText.
    long position = -1;
    EXPECT_EQ(checkText(c.input, checkFault, position), c.accepted) << checkFault.text;
    // Expected of refused files too, not only of accepted ones.
    EXPECT_EQ(position, 0);
    // The reader gets the same text in a new stream, so its verdict does not depend on what the
    // check left behind.
    ReadOutcome outcome = readText(c.input);
    EXPECT_EQ(outcome.ok, c.accepted) << outcome.fault.text;
    if (!c.accepted) {
        // A refusal must give a reason, from the check as well as from the reader; the wording is
        // left open.
        EXPECT_NE(checkFault.text[0], '\0');
        EXPECT_NE(outcome.fault.text[0], '\0');
    }
}

INSTANTIATE_TEST_SUITE_P(InputReader, CapacityCases, ::testing::ValuesIn(CAPACITY_CASES),
                         [](const ::testing::TestParamInfo<CapacityCase>& info) { return info.param.name; });

} // namespace
} // namespace zelvora
