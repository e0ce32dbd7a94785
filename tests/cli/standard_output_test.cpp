// Whatever the program prints on standard output, a write that fails there is a write failure
// (status 3, said on standard error), never a silent success: the help, the version, a report
// sent to /dev/stdout, the dialogue's console and its progress lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

using testing::RunResult;
using testing::TempDir;

// Standard output on a device whose every write fails as a full disk does.
const std::string ON_FULL_DEVICE = "sh -c 'exec \"$0\" \"$@\" >/dev/full'";
// Standard output closed.
const std::string CLOSED = "sh -c 'exec \"$0\" \"$@\" >&-'";

struct OutputCase {
    const char* name;
    std::string launcher;
    std::vector<std::string> words; // empty: the dialogue, with `answers`
    std::string answers;
    int exitStatus;
    std::string lastError; // its start: the system's reason depends on when the buffer was written
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// The last line of a text, with its line end; empty for an empty text.
std::string lastLine(const std::string& text) {
    const std::size_t end = text.size() < 2 ? std::string::npos : text.rfind('\n', text.size() - 2);
    return end == std::string::npos ? text : text.substr(end + 1);
}

class StandardOutputFailing : public ::testing::TestWithParam<OutputCase> {};

TEST_P(StandardOutputFailing, IsAWriteFailure) {
    const OutputCase& c = GetParam();
    TempDir dir;
    std::filesystem::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    RunResult run = testing::runProgram(c.answers, dir.path, c.launcher, c.words);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
    EXPECT_EQ(lastLine(run.errors).rfind(c.lastError, 0), 0u) << run.errors;
}

const std::string LOST = "zelvora: The standard output could not be written";

INSTANTIATE_TEST_SUITE_P(
    CommandLine, StandardOutputFailing,
    ::testing::Values(
        OutputCase{"Version", ON_FULL_DEVICE, {"--version"}, "", 3, LOST},
        OutputCase{"Help", ON_FULL_DEVICE, {"--help"}, "", 3, LOST},
        OutputCase{"RunHelp", ON_FULL_DEVICE, {"run", "--help"}, "", 3, LOST},
        OutputCase{"HelpOnAClosedOutput", CLOSED, {"--help"}, "", 3,
                   LOST + ": Bad file descriptor\n"},
        OutputCase{"ReportOnStandardOutput", ON_FULL_DEVICE, {"run", "in.txt", "/dev/stdout"}, "", 3,
                   "zelvora: The file /dev/stdout could not be written in full\n"},
        // The dialogue's console, with and without the permutation test's progress lines.
        OutputCase{"Dialogue", ON_FULL_DEVICE, {}, "in.txt\nout.txt\n0\n", 3, LOST},
        OutputCase{"DialogueWithTest", ON_FULL_DEVICE, {}, "in.txt\nout.txt\n1\n", 3, LOST},
        // A failure of its own keeps its status; the lost output is said all the same.
        OutputCase{"MissingInputKeepsItsStatus", ON_FULL_DEVICE, {}, "absent.txt\n", 1, LOST},
        // Nothing written, nothing lost: a run that prints nothing may have no standard output.
        OutputCase{"QuietRunWithoutOutput", CLOSED, {"run", "in.txt", "out.txt", "--permutation", "--shuffles", "10", "--quiet"},
                   "", 0, ""}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// The report a dialogue writes to its file is whole even when its console is lost.
TEST(StandardOutputFailing, LeavesTheDialoguesReportWhole) {
    TempDir dir;
    std::filesystem::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    RunResult lost = testing::runProgram("in.txt\nlost.txt\n0\n", dir.path, ON_FULL_DEVICE);
    RunResult kept = testing::runProgram("in.txt\nkept.txt\n0\n", dir.path);
    EXPECT_EQ(lost.exitStatus, 3);
    EXPECT_EQ(kept.exitStatus, 0);
    EXPECT_EQ(testing::readFile(dir / "lost.txt"), testing::readFile(dir / "kept.txt"));
}

} // namespace
} // namespace zelvora
