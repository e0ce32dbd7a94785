// The console dialogue of the real program, with its answers on standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

using testing::RunResult;
using testing::TempDir;

// Drives the program through whole console sessions and compares its exit status, console text and
// report with the exact text expected. Each test prepares files in a temporary folder, then passes
// runProgram the answers one per line, in the order the program asks: input name, output name,
// permutation choice. The expected console is joined from the constants and opened(), so their
// line ends and trailing blanks count. Most comparisons strip the banner first with afterBanner(),
// while reports are checked by their head, their tail or against another report.
const std::string INPUT_PROMPT = "->Enter the input file name (max 11 chars):\n";
const std::string OUTPUT_PROMPT = "->Enter the output file name (max 11 chars):\n";
// Has no line end, as the answer is meant to follow on the same line; when the test is declined,
// the console stops right after these blanks.
const std::string PERMUTATION_PROMPT = "->Perform permutation test? 1/0   ";
const std::string TERMINATING = "->TERMINATING PROGRAM!!\n";
// The leading line end closes the report's last line of figures, so a tail check can put "0.0308"
// directly before it.
const std::string NOT_PERFORMED = "\nPermutation test not performed\n";

// The same wording serves the input and the output file, and an empty line follows it.
std::string opened(const std::string& name) { return "->THE FILE " + name + " WAS OPENED\n\n"; }

// The banner's first line is fixed, its second and third (authors and address) are
// free text, and an empty line ends it. Returns the console after the banner.
std::string afterBanner(const std::string& console) {
    const std::string first = "Zelvora (1.2, beta)\n";
    EXPECT_EQ(console.substr(0, first.size()), first);
    std::size_t second = console.find('\n', first.size());
    // If the second line has no end, npos is passed on: npos + 1 would wrap to 0 and the search
    // would start again at the banner's first line.
    std::size_t third = second == std::string::npos ? second : console.find('\n', second + 1);
    // npos is tested first because adding 1 to it gives 0. The second test makes sure that
    // console[third + 1] exists. A fatal ASSERT cannot be used in a function that returns a value,
    // so the failure is recorded and an empty string returned.
    if (third == std::string::npos || third + 1 >= console.size()) {
        ADD_FAILURE() << "no four-line banner in:\n" << console;
        return "";
    }
    // The first line takes up 20 characters, so the second starts at index 20; a line end found at
    // 20 itself would mean that line is empty.
    EXPECT_GT(second, first.size()) << "the authors' line is empty";
    EXPECT_GT(third, second + 1) << "the address line is empty";
    EXPECT_EQ(console[third + 1], '\n') << "the banner does not end with an empty line";
    // Skips the third line's end and the empty line's. With nothing after the banner, third + 2
    // equals the size, which substr accepts and answers with an empty string.
    return console.substr(third + 2);
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The length is compared first: for a shorter text the subtraction would wrap around and
    // compare would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class Dialogue : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so files from one test cannot be seen by the
    // next.
    TempDir dir;
    void copyExample(const std::string& name) {
        // Throws if the target already exists, so each name can be copied to once per test.
        std::filesystem::copy_file(testing::fixturePath("example-input.txt"), dir / name);
    }
};

TEST_F(Dialogue, ExampleRunDeclinedPrintsEveryPromptInOrder) {
    copyExample("in.txt");
    RunResult run = testing::runProgram("in.txt\nout.txt\n0\n", dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    // The answers themselves do not appear in the expected text, because the program does not echo
    // them.
    EXPECT_EQ(afterBanner(run.console), INPUT_PROMPT + opened("in.txt") + OUTPUT_PROMPT + opened("out.txt") +
                                            "->F-stats completed\n" + PERMUTATION_PROMPT);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(endsWith(testing::readFile(dir / "out.txt"), NOT_PERFORMED));
}

struct ZeroAnswer {
    const char* name;
    const char* answer;
};

void PrintTo(const ZeroAnswer& a, std::ostream* os) { *os << a.answer; }

// "%i" syntax: every spelling of zero declines the test.
class ZeroAnswers : public Dialogue, public ::testing::WithParamInterface<ZeroAnswer> {};

// ZeroAnswers takes its parameter through WithParamInterface because Dialogue already derives from
// Test; TestWithParam would bring in a second Test base.
TEST_P(ZeroAnswers, DeclineThePermutationTest) {
    copyExample("in.txt");
    RunResult run = testing::runProgram(std::string("in.txt\nout.txt\n") + GetParam().answer + "\n", dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(endsWith(run.console, "->F-stats completed\n" + PERMUTATION_PROMPT)) << run.console;
    std::string report = testing::readFile(dir / "out.txt");
    // The figure before the closing line shows that the statistics were written in full before the
    // test was declined.
    EXPECT_TRUE(endsWith(report, "0.0308" + NOT_PERFORMED)) << report;
}

INSTANTIATE_TEST_SUITE_P(Dialogue, ZeroAnswers,
                         ::testing::Values(ZeroAnswer{"Decimal", "0"}, ZeroAnswer{"Hexadecimal", "0x0"},
                                           ZeroAnswer{"Octal", "00"}),
                         [](const ::testing::TestParamInfo<ZeroAnswer>& info) { return info.param.name; });

TEST_F(Dialogue, MissingInputFileEndsBeforeTheOutputPrompt) {
    RunResult run = testing::runProgram("absent.txt\nout.txt\n0\n", dir.path);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(afterBanner(run.console), INPUT_PROMPT + "->The file absent.txt was not found\n" + TERMINATING);
    // The output name was among the answers, so its absence shows that the program stopped before
    // using it.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}

TEST_F(Dialogue, OutputInMissingFolderCannotBeCreated) {
    copyExample("in.txt");
    RunResult run = testing::runProgram("in.txt\nno-such-folder/out.txt\n0\n", dir.path);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(afterBanner(run.console), INPUT_PROMPT + opened("in.txt") + OUTPUT_PROMPT +
                                            "->The file no-such-folder/out.txt could not be created\n" + TERMINATING);
    // The missing folder must not be created on the way to the failure.
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

TEST_F(Dialogue, FileNamesLongerThanNineteenCharactersWork) {
    // 56 letters and ".txt" make 60 characters, well past the 11 that the prompt mentions, which
    // is therefore not a limit the program enforces.
    const std::string inName = std::string(56, 'i') + ".txt";
    const std::string outName = std::string(56, 'o') + ".txt";
    copyExample(inName);
    RunResult run = testing::runProgram(inName + "\n" + outName + "\n0\n", dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(afterBanner(run.console), INPUT_PROMPT + opened(inName) + OUTPUT_PROMPT + opened(outName) +
                                            "->F-stats completed\n" + PERMUTATION_PROMPT);
    EXPECT_TRUE(endsWith(testing::readFile(dir / outName), "0.0308" + NOT_PERFORMED));
}

// The reader's messages come after both files are open and before the statistics; in
// the output file they stand ahead of the report.
TEST_F(Dialogue, UnknownCharactersReportedBeforeTheStatistics) {
    testing::writeFile(dir / "in.txt", "Two odd genotypes\n3 2\n7 9\nP1 AC\nP1 nC\nP2 A?\n");
    RunResult run = testing::runProgram("in.txt\nout.txt\n0\n", dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(afterBanner(run.console), INPUT_PROMPT + opened("in.txt") + OUTPUT_PROMPT + opened("out.txt") +
                                            "->Unknown character in nuc. seq. LINE 2 POS 0 CHAR n \n" +
                                            "->Unknown character in nuc. seq. LINE 3 POS 1 CHAR ? \n" +
                                            "->F-stats completed\n" + PERMUTATION_PROMPT);
    std::string report = testing::readFile(dir / "out.txt");
    // The report repeats the messages without the console's "->". The head stops a few dashes into
    // the rule below the title, so the rule's length is not fixed here.
    const std::string head = "Unknown character in nuc. seq. LINE 2 POS 0 CHAR n \n"
                             "Unknown character in nuc. seq. LINE 3 POS 1 CHAR ? \n"
                             "Two odd genotypes\n\n-----";
    EXPECT_EQ(report.substr(0, head.size()), head);
    EXPECT_TRUE(endsWith(report, NOT_PERFORMED));
}

// Records after the nLines-th are not read: one console line says how many follow, where the
// reader's other messages stand, and the report is the one of the declared records alone.
TEST_F(Dialogue, RecordsAfterTheDeclaredOnesAreNamedNotRead) {
    const std::string example = testing::readFile(testing::fixturePath("example-input.txt"));
    testing::writeFile(dir / "declared.txt", example);
    // Taken as pairs of name and sequence, the eight added words are 4 records, with a tab inside
    // one pair and a line end inside the last.
    testing::writeFile(dir / "more.txt", example + "pond AC\npond GC\npond\tAC pond\nGG\n");
    RunResult declared = testing::runProgram("declared.txt\ndeclared.out\n0\n", dir.path);
    RunResult more = testing::runProgram("more.txt\nmore.out\n0\n", dir.path);
    EXPECT_EQ(more.exitStatus, 0);
    EXPECT_EQ(afterBanner(more.console),
              INPUT_PROMPT + opened("more.txt") + OUTPUT_PROMPT + opened("more.out") +
                  "->Note: 4 more records follow record 21; only the 21 declared in the header are read\n" +
                  "->F-stats completed\n" + PERMUTATION_PROMPT);
    EXPECT_EQ(declared.exitStatus, 0);
    // Equal bytes show that the extra records changed no figure and that the note stays on the
    // console, unlike the messages about unknown characters.
    EXPECT_EQ(testing::readFile(dir / "more.out"), testing::readFile(dir / "declared.out"));
}

} // namespace
} // namespace zelvora
