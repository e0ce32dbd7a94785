// The tally of a shuffle file, counted in narrow and in wide vectors, against the plain
// reading it replaces: words read one byte at a time, each character classified
// and counted on its own. Hand-written files cover the layouts writeShuffle never makes (short
// and long strings, odd white space, names out of turn, a file that ends early); random files
// cover every byte value; the files writeShuffle makes are tallied as they call for.
#include "permutation/shuffle_tally.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "input/genotype_codes.hpp"
#include "input/tables.hpp"
#include "input/text_scan.hpp"
#include "permutation/shuffle.hpp"
#include "support/shuffle_run.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zelvora;
namespace support = zelvora::testing;
using support::LoadedInput;
using support::loadInput;
using support::runShuffle;
using support::ShuffleOutcome;
using support::expectTallyMatches;

struct Tally {
    GenotypeTally counts{};
    PopInts sampleSize{};
    long unknown = 0;
};

// One word, byte by byte: its first `capacity` bytes kept (terminated) and its whole length
// returned, -1 at the end of the file. Every byte but white space belongs to the word, a NUL
// included: the input reader stops at a NUL, but the tally reads whatever the file holds.
int plainWord(std::FILE* file, char* kept, int capacity) {
    int ch = std::getc(file);
    while (ch != EOF && isBlank(static_cast<char>(ch))) ch = std::getc(file);
    int length = ch == EOF ? -1 : 0;
    for (; ch != EOF && !isBlank(static_cast<char>(ch)); ch = std::getc(file), ++length)
        if (length < capacity) kept[length] = static_cast<char>(ch);
    kept[length < 0 ? 0 : std::min(length, capacity)] = '\0';
    return length;
}

// The plain reading: two words per line; a population for every run of equal
// names, which must be popName[1..nPop] in order (false where a run is not, the file is then
// refused); every site classified on its own, an unknown character counted as missing.
bool referenceTally(std::FILE* file, int lines, int nPop, const PopNames& popName, Tally& tally) {
    char name[32];
    char previous[32] = "";
    char genotype[GENOTYPE_MAX + 1];
    int p = 0;
    for (int i = 1; i <= lines; ++i) {
        const int nameLength = plainWord(file, name, sizeof name - 1);
        const int length = plainWord(file, genotype, GENOTYPE_MAX);
        if (i == 1 || std::strcmp(name, previous) != 0) {
            if (nameLength < 0 || nameLength > POP_NAME_MAX || ++p > nPop ||
                std::strcmp(name, popName[p].data()) != 0)
                return false;
            std::strcpy(previous, name);
        }
        ++tally.sampleSize[p];
        for (int s = 1; s <= siteList.nSites; ++s) {
            const int c = s <= length ? classifyGenotypeChar(genotype[s - 1]) : UNKNOWN_CHAR;
            if (c != MISSING_MARK && c != UNKNOWN_CHAR) ++tally.counts.count[p][s][c];
            else ++tally.counts.missing[p][s];
            if (c == UNKNOWN_CHAR) ++tally.unknown;
        }
    }
    return true;
}

// Tallies `text` both ways and compares the verdict and, for a file both take, counts, sample
// sizes and unknown characters.
void expectSameTally(const std::string& text, int lines, int nSites, const std::vector<std::string>& names,
                     const std::string& what) {
    resetSharedTables();
    siteList.nSites = nSites;
    PopNames popName{};
    for (std::size_t k = 0; k < names.size(); ++k) std::strncpy(popName[k + 1].data(), names[k].c_str(), POP_NAME_MAX);
    const int nPop = static_cast<int>(names.size());

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);

    auto expected = std::make_unique<Tally>();
    std::rewind(file);
    const bool accepted = referenceTally(file, lines, nPop, popName, *expected);

    // Both ways of counting, where this processor runs both.
    for (TallyWidth width : {TallyWidth::Narrow, TallyWidth::Wide}) {
        if (width == TallyWidth::Wide && !wideTallyAvailable()) continue;
        const std::string how = what + (width == TallyWidth::Wide ? ", wide" : ", narrow");
        auto data = std::make_unique<ShuffledData>();
        data->individuals.count = lines;
        data->shuffleFile = file;
        data->textLength = text.size();
        std::rewind(file);
        ::testing::internal::CaptureStdout();
        const bool tallied = tallyShuffleWith(width, nPop, popName, *data);
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(tallied, accepted) << how;
        if (!tallied || !accepted) continue; // a refused file may stop at any line

        EXPECT_EQ(data->shuffledSampleSize, expected->sampleSize) << how;
        EXPECT_TRUE(data->tally.count == expected->counts.count) << how << ": codes";
        EXPECT_TRUE(data->tally.missing == expected->counts.missing) << how << ": missing marks";
        EXPECT_EQ(data->unknownChars, expected->unknown) << how;
        EXPECT_EQ(console, "") << how << ": the loop, not the tally, reports unknown characters";
    }
    std::fclose(file);
}

struct HandWritten {
    const char* name;
    std::string text;
    int lines;
    int nSites;
};

void PrintTo(const HandWritten& c, std::ostream* os) { *os << c.name; }

class HandWrittenFiles : public ::testing::TestWithParam<HandWritten> {};

TEST_P(HandWrittenFiles, TallyAsThePlainReadingDoes) {
    const HandWritten& c = GetParam();
    expectSameTally(c.text, c.lines, c.nSites, {"A", "B", "cc", "Delta"}, c.name);
}

std::string repeated(const std::string& line, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += line;
    return text;
}

const std::string EVERY_CODE = "ACGTRYMWSK1234-.";

INSTANTIATE_TEST_SUITE_P(
    TallyShuffle, HandWrittenFiles,
    ::testing::Values(
        HandWritten{"AsWritten", "A ACGT\nA RYMW\nB SK12\ncc 34-.\nDelta .AC-\n", 5, 4},
        HandWritten{"OtherWhiteSpace", "\n\n A\tACGT\r\nA  RY.W\r\n\fB\vSK12\n\n", 3, 4},
        HandWritten{"ShortStrings", "A ACGT\nA AC\nB A\ncc ACG\n", 4, 4},
        HandWritten{"LongStrings", "A " + repeated("ACGTRYMWSK", 12) + "\nB " + repeated("-.", 70) + "\n", 2, 94},
        HandWritten{"UnknownCharacters", std::string("A AnGt\nB AC\x01T\nB A") + '\0' + "GT\ncc \xff\x80GT\n", 4, 4},
        // Refused: a run whose name is not the next population's.
        HandWritten{"NameOutsideTheListFirst", "Zed ACGT\nZed ACGT\nA ACGT\n", 3, 4},
        HandWritten{"NameOutsideTheListLater", "A ACGT\nZed CCCC\nB GGGG\nY TTTT\n", 4, 4},
        HandWritten{"PopulationsOutOfOrder", "A ACGT\ncc CCCC\nB GGGG\n", 3, 4},
        HandWritten{"NameThatComesBackUnlisted", "A ACGT\nB CCCC\nA GGGG\n", 3, 4},
        HandWritten{"NamesDifferInCase", "a ACGT\nA CCGT\nCC GGGG\ncc TTTT\n", 4, 4},
        HandWritten{"OverlongName", "Deltaxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx ACGT\nDelta CCGT\n", 2, 4},
        HandWritten{"MorePopulationsThanListed", "A A\nB C\ncc G\nDelta T\nE A\n", 5, 1},
        HandWritten{"EndsBeforeTheLastLine", "A ACGT\nB CCGT\n", 3, 4},
        HandWritten{"Empty", "", 3, 4},
        // Taken: fewer runs than populations, and a last line without its string.
        HandWritten{"FirstPopulationsOnly", "A ACGT\nA CCGT\nB GGGG\n", 3, 4},
        HandWritten{"EndsBeforeTheLastGenotype", "A ACGT\nB CCGT\nB", 3, 4},
        HandWritten{"NoSites", "A ACGT\nB CCGT\n", 2, 0},
        HandWritten{"OneSite", "A A\nB .\ncc -\n", 3, 1},
        // Every code and the missing mark at each of 94 sites, in every population.
        HandWritten{"EveryCodeAtEverySite",
                    repeated("A " + repeated(EVERY_CODE, 6).substr(0, 94) + "\n", 3) +
                        repeated("B " + repeated(EVERY_CODE, 6).substr(5, 94) + "\n", 2) +
                        repeated("cc " + repeated(EVERY_CODE, 6).substr(11, 94) + "\n", 4),
                    9, 94},
        // More lines of one population than a byte lane counts before it is emptied.
        HandWritten{"LongPopulations", repeated("A ACGTRYMWSK1234-.A\n", 700) + repeated("B CCCC.CCCCCCCCCCCC\n", 256), 956, 17}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TallyShuffle, RandomFilesOfEveryByteTallyAsThePlainReadingDoes) {
    // Words of genotype codes mixed with every other byte value, white space of every kind
    // between them, the names in runs of the list's order, now and then a name out of turn.
    std::mt19937 random(7);
    const std::vector<std::string> names = {"A", "B", "cc", "Delta"};
    const std::string codes = EVERY_CODE + EVERY_CODE + EVERY_CODE;
    const char blanks[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    for (int file = 0; file < 150; ++file) {
        const int nSites = static_cast<int>(random() % 95);
        const int lines = 1 + static_cast<int>(random() % 400);
        std::string text;
        std::size_t run = 0;
        for (int i = 0; i < lines; ++i) {
            if (i > 0 && run + 1 < names.size() && random() % 16 == 0) ++run;
            text += random() % 2000 == 0 ? "Other" : names[run];
            text += blanks[random() % 6];
            if (random() % 4 == 0) text += blanks[random() % 6];
            int length = nSites + static_cast<int>(random() % 5) - (random() % 8 == 0 ? 3 : 0);
            for (int c = 0; c < length; ++c) {
                char ch = random() % 50 == 0 ? static_cast<char>(random() % 256) : codes[random() % codes.size()];
                text += ch;
            }
            text += random() % 3 == 0 ? "\r\n" : "\n";
        }
        expectSameTally(text, lines - static_cast<int>(random() % 2), nSites, names, "file " + std::to_string(file));
        if (HasFailure()) return;
    }
}

// Through the shuffle files the permutation loop writes: each tally is the one its file calls
// for, every individual counted and every unknown character counted.
TEST(TallyShuffle, NameThatComesBackKeepsItsOwnPopulationInEveryShuffle) {
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput(support::fixturePath("shuffle-names-in-two-runs.txt"), input));
    const zelvora::PopulationList& pops = input.populations();
    // The first pass makes a population of every run of equal names: A, B, A.
    ASSERT_EQ(pops.nPop, 3);
    EXPECT_STREQ(pops.popName[1].data(), "A");
    EXPECT_STREQ(pops.popName[2].data(), "B");
    EXPECT_STREQ(pops.popName[3].data(), "A");
    const zelvora::PopInts observedSizes = {0, 2, 1, 1};
    EXPECT_EQ(pops.sampleSize, observedSizes);

    // Every shuffle keeps the observed populations and sample sizes: the third gets its one
    // individual (and its genotype) as the first pass gave it one.
    for (int permNo = 1; permNo <= 50; ++permNo) {
        runShuffle(permNo, input);
        const zelvora::ShuffledData& data = *input.data;
        EXPECT_EQ(data.shuffledSampleSize, observedSizes) << "shuffle " << permNo;
        int third = data.tally.missing[3][1];
        for (int c = 1; c <= zelvora::N_CODES; ++c) third += data.tally.count[3][1][c];
        EXPECT_EQ(third, 1) << "shuffle " << permNo;
    }
}

// Strings of every length from nSites to 94 mixing all fifteen codes, the missing mark and bytes
// outside the table (lower case, punctuation, the two bytes of a UTF-8 letter); past nSites each
// string carries more such bytes, which belong to no site and so are never reported.
TEST(TallyShuffle, CountsTheSitesOfEveryStringAndNothingBeyond) {
    static constexpr char KNOWN[] = "ACGTRYMWSK1234-.";
    const std::vector<std::string> unknown = {"a", "x", "*", "~", "\xc3\xa9"};
    const int nSites = 40;
    std::mt19937 gen(7);
    std::string text = "Every character\n30\n" + std::to_string(nSites) + "\n";
    for (int s = 1; s <= nSites; ++s) text += std::to_string(10 * s) + (s < nSites ? " " : "\n");
    int unknownPerShuffle = 0;
    for (int r = 0; r < 30; ++r) {
        std::string genotype;
        while (static_cast<int>(genotype.size()) < nSites) {
            if (gen() % 8 == 0) genotype += unknown[gen() % unknown.size()];
            else genotype += KNOWN[gen() % 16];
        }
        for (int c = 0; c < nSites; ++c)
            unknownPerShuffle += std::strchr(KNOWN, genotype[static_cast<std::size_t>(c)]) == nullptr;
        const std::size_t length = nSites + gen() % (zelvora::GENOTYPE_MAX - nSites + 1);
        while (genotype.size() < length) genotype += gen() % 2 == 0 ? 'q' : KNOWN[gen() % 16];
        genotype.resize(length);
        text += std::string(r < 12 ? "N" : r < 20 ? "S" : "W") + " " + genotype + "\n";
    }
    ASSERT_GT(unknownPerShuffle, 0);
    support::TempDir dir;
    support::writeFile(dir / "every.txt", text);
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput((dir / "every.txt").string(), input));

    for (int permNo = 1; permNo <= 20; ++permNo) {
        ShuffleOutcome outcome = runShuffle(permNo, input);
        EXPECT_EQ(outcome.unknown, unknownPerShuffle) << "shuffle " << permNo;
        ASSERT_NO_FATAL_FAILURE(expectTallyMatches(outcome.text, input, permNo));
    }
}

// A full table with 94 sites and a population of 1000: a thousand equal genotypes of one
// population at one site (the first five sites are A/A throughout) must all be counted,
// whatever width the tally's counters have.
TEST(TallyShuffle, LargePopulationsCountEveryIndividual) {
    static constexpr char KNOWN[] = "ACGTRYMWSK1234-.";
    const int n = zelvora::MAX_INDIVIDUALS;
    const int nSites = zelvora::MAX_SITES;
    std::mt19937 gen(11);
    std::string text = "Large populations\n" + std::to_string(n) + "\n" + std::to_string(nSites) + "\n";
    for (int s = 1; s <= nSites; ++s) text += std::to_string(s) + (s < nSites ? " " : "\n");
    for (int r = 0; r < n; ++r) {
        std::string genotype;
        for (int c = 0; c < nSites; ++c) genotype += c >= 5 && gen() % 10 == 0 ? KNOWN[gen() % 16] : 'A';
        text += std::string(r < 1000 ? "big" : "small") + " " + genotype + "\n";
    }
    support::TempDir dir;
    support::writeFile(dir / "large.txt", text);
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput((dir / "large.txt").string(), input));
    for (int permNo = 1; permNo <= 3; ++permNo) {
        ShuffleOutcome outcome = runShuffle(permNo, input);
        EXPECT_EQ(outcome.console, "") << "shuffle " << permNo;
        ASSERT_NO_FATAL_FAILURE(expectTallyMatches(outcome.text, input, permNo));
    }
    EXPECT_EQ(input.data->tally.count[1][1][1], 1000);
    EXPECT_EQ(input.data->tally.count[2][5][1], 649);
}

TEST(TallyShuffle, UnknownCharacterIsCountedInEveryShuffle) {
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput(support::fixturePath("shuffle-lower-case.txt"), input));
    for (int permNo = 1; permNo <= 2; ++permNo) {
        ShuffleOutcome outcome = runShuffle(permNo, input);
        EXPECT_EQ(outcome.unknown, 1) << "shuffle " << permNo;
        // The lower-case letter at site 1 counts as missing there, as in the first pass.
        const zelvora::ShuffledData& data = *input.data;
        int missing1 = 0, counted1 = 0, counted2 = 0;
        for (int p = 1; p <= input.populations().nPop; ++p) {
            missing1 += data.tally.missing[p][1];
            counted2 += data.tally.missing[p][2];
            for (int c = 1; c <= zelvora::N_CODES; ++c) {
                counted1 += data.tally.count[p][1][c];
                counted2 += data.tally.count[p][2][c];
            }
        }
        EXPECT_EQ(missing1, 1) << "shuffle " << permNo;
        EXPECT_EQ(counted1, 2) << "shuffle " << permNo;
        EXPECT_EQ(counted2, 3) << "shuffle " << permNo;
    }
}

} // namespace
