// The real program against input no user means to give: a console answer of 2 GiB, inputs
// that never end or never open, control bytes meant for the terminal, and a file-size limit.
// Each must end with a documented status and a message, never with a crash, a hang or a
// signal, and leave the input untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "support/interactive_run.hpp"
#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

const std::string INPUT_PROMPT = "->Enter the input file name (max 11 chars):\n";
const std::string PERMUTATION_PROMPT = "->Perform permutation test? 1/0   ";
const std::string GOOD = "Two sites\n4\n2\n57 103\nlake AC\nlake RC\nsea GC\nsea G.\n";

// A word of 2^31 bytes is one more than an int can count. The answer comes through a pipe,
// the way a script would feed it.
TEST(HostileConsole, AnAnswerOfTwoGibibytesIsRefused) {
    TempDir dir;
    InteractiveRun run(dir.path);
    ASSERT_TRUE(run.waitFor(INPUT_PROMPT));
    run.sendRepeated('a', std::uint64_t{1} << 31);
    run.send("\nout.txt\n0\n");
    Ending end = run.finish();
    EXPECT_EQ(end.signal, 0) << "ended by a signal";
    EXPECT_EQ(end.exitStatus, 2);
    EXPECT_NE(run.console().find("->The input file name is not usable (longer than 4096 characters, or holds a NUL "
                                 "byte)\n->TERMINATING PROGRAM!!\n"),
              std::string::npos)
        << run.console();
    EXPECT_EQ(run.errors(), "");
}

struct EndlessCase {
    const char* label;
    const char* answers;  // the console input; "<" followed by a path reads the console from it
    int exitStatus;
    const char* message;
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.label; }

// None of these may wait for more input than there is: `timeout` turns a hang into status 124.
const EndlessCase ENDLESS_CASES[] = {
    {"input_is_dev_zero", "/dev/zero\nout.txt\n0\n", 2,
     "->The file /dev/zero is not a regular file: the input is read more than once, so it must be a regular file\n"},
    {"input_is_dev_null", "/dev/null\nout.txt\n0\n", 2,
     "->The file /dev/null is not a regular file: the input is read more than once, so it must be a regular file\n"},
    {"input_is_a_pipe_nobody_writes", "fifo\nout.txt\n0\n", 2,
     "->The file fifo is not a regular file: the input is read more than once, so it must be a regular file\n"},
    {"console_is_dev_zero", "</dev/zero", 2,
     "->The input file name is not usable (longer than 4096 characters, or holds a NUL byte)\n"},
};

class EndlessInput : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessInput, IsRefusedWithoutWaiting) {
    const EndlessCase& c = GetParam();
    TempDir dir;
    writeFile(dir / "in.txt", GOOD);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string answers = c.answers;
    std::string launcher = "timeout 60";
    if (answers.rfind('<', 0) == 0) {
        launcher = "sh -c 'exec timeout 60 \"$0\" <" + answers.substr(1) + "'";
        answers = "";
    }
    RunResult run = runProgram(answers, dir.path, launcher);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.console;
    EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("->TERMINATING PROGRAM!!\n"), std::string::npos) << run.console;
    EXPECT_EQ(run.errors, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}

INSTANTIATE_TEST_SUITE_P(Hostile, EndlessInput, ::testing::ValuesIn(ENDLESS_CASES),
                         [](const ::testing::TestParamInfo<EndlessCase>& info) { return std::string(info.param.label); });

// Bytes that a terminal would take as commands reach the console as \xNN; the report keeps
// them as the input has them.
TEST(HostileConsole, ControlBytesAreShownEscapedOnTheConsoleOnly) {
    TempDir dir;
    const std::string input = "Title \x1b]0;owned\x07\n2\n2\n1 2\nlake A\x1b\nlake \x9b" "C\n";
    writeFile(dir / "in\x1b[2J.txt", input);
    RunResult run = runProgram("in\x1b[2J.txt\nout.txt\n0\n", dir.path);
    EXPECT_EQ(run.exitStatus, 0) << run.console;
    EXPECT_EQ(run.console.find('\x1b'), std::string::npos) << "a raw ESC reached the terminal";
    EXPECT_EQ(run.console.find('\x9b'), std::string::npos) << "a raw CSI reached the terminal";
    EXPECT_NE(run.console.find("->THE FILE in\\x1B[2J.txt WAS OPENED\n"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("->Unknown character in nuc. seq. LINE 1 POS 1 CHAR \\x1B \n"), std::string::npos);
    EXPECT_NE(run.console.find("->Unknown character in nuc. seq. LINE 2 POS 0 CHAR \\x9B \n"), std::string::npos);
    const std::string report = readFile(dir / "out.txt");
    EXPECT_EQ(report.rfind("Unknown character in nuc. seq. LINE 1 POS 1 CHAR \x1b \n"
                           "Unknown character in nuc. seq. LINE 2 POS 0 CHAR \x9b \n"
                           "Title \x1b]0;owned\x07\n",
                           0),
              0u)
        << report;
}

// A name in a refusal keeps its printable characters, UTF-8 letters included, and shows the rest as \xNN.
TEST(HostileConsole, RefusalsShowTheNameEscaped) {
    TempDir dir;
    writeFile(dir / "in.txt", "Title\n1\n1\n1\nl\xc3\xa5ke\x1b[31m" + std::string(250, 'e') + " A\n");
    RunResult run = runProgram("in.txt\nout.txt\n0\n", dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.console.find('\x1b'), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("l\xc3\xa5ke\\x1B[31m"), std::string::npos) << run.console;
}

// SIGXFSZ would end the program silently and leave a cut report; the failed write is reported instead.
TEST(FileSizeLimit, AReportOverTheLimitEndsWithStatusThree) {
    TempDir dir;
    std::filesystem::copy_file(fixturePath("example-input.txt"), dir / "in.txt");
    RunResult run = runProgram("in.txt\nout.txt\n0\n", dir.path, "prlimit --fsize=1000");
    EXPECT_EQ(run.exitStatus, 3) << run.console;
    EXPECT_NE(run.console.find("->The file out.txt could not be written in full\n"), std::string::npos)
        << run.console;
    EXPECT_EQ(readFile(dir / "in.txt"), readFile(fixturePath("example-input.txt")));
    EXPECT_EQ(run.errors, "");
}

} // namespace
} // namespace zelvora::testing
