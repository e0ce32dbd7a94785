// The permutation test of the real program when the machine or the user gets in its way: the
// file faults that once stopped its scratch files (through the fault-injection library,
// support/fault_shim.c), which no longer reach it, an input rewritten while the program waits at
// the permutation prompt, a file-size limit, a signal, and a file full of unknown characters.
// Whatever stops the test, the exit status says so, the report keeps the F-statistics whole and
// the temporary folder is left empty.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/interactive_run.hpp"
#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

const std::string PERMUTATION_PROMPT = "->Perform permutation test? 1/0   ";
const std::string NOT_PERFORMED = "\nPermutation test not performed\n";

using Environment = std::vector<std::pair<std::string, std::string>>;

// The report of the same input with the test declined, without its last line: the
// F-statistics every stopped test must leave whole.
std::string statisticsOf(const std::filesystem::path& input) {
    TempDir dir;
    std::filesystem::copy_file(input, dir / "in.txt");
    RunResult run = runProgram("in.txt\nout.txt\n0\n", dir.path);
    EXPECT_EQ(run.exitStatus, 0) << run.console;
    std::string report = readFile(dir / "out.txt");
    EXPECT_GE(report.size(), NOT_PERFORMED.size());
    return report.substr(0, report.size() - NOT_PERFORMED.size());
}

[[maybe_unused]] std::string stoppedLine(const std::string& reason) {
    return "\nPermutation test requested but not completed. " + reason + ".\n";
}

std::string asanOptionsForTheShim() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string(options == nullptr ? "" : options) + ":verify_asan_link_order=0";
}

// A run with the fault library in front of the C library. Under AddressSanitizer its runtime
// must come first among the libraries, which LD_PRELOAD would break: the order check is off.
RunResult runWithFaults(const std::string& answers, const TempDir& dir, const std::string& faults) {
    return runProgram(answers, dir.path,
                      "env ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD='" ZELVORA_FAULT_SHIM
                      "' TMPDIR='" + (dir / "scratch").string() + "' " + faults);
}

struct FaultDir : TempDir {
    FaultDir() {
        std::filesystem::create_directory(*this / "scratch");
        std::filesystem::copy_file(fixturePath("example-input.txt"), *this / "in.txt");
    }
    bool scratchEmpty() const { return std::filesystem::is_empty(path / "scratch"); }
};

struct ScratchFault {
    const char* label;
    std::string faults; // environment of the fault library
    const char* reason; // the console's reason, which the report repeats
};

void PrintTo(const ScratchFault& c, std::ostream* os) { *os << c.label; }

const std::string SHUFFLE_READ = "ZELVORA_FAULT_FREAD_BYTES=" + std::to_string(1649 * 353);

// The report is the first file the run makes without a name: the scratch files, if any, come after it.
const ScratchFault SCRATCH_FAULTS[] = {
    {"shuffle_read_error", "ZELVORA_FAULT_FREAD=error " + SHUFFLE_READ,
     "The scratch file of a shuffle did not read back as it was written"},
    {"shuffle_read_short", "ZELVORA_FAULT_FREAD=short " + SHUFFLE_READ,
     "The scratch file of a shuffle did not read back as it was written"},
    {"no_result_file", "ZELVORA_FAULT_SCRATCH_AFTER=1",
     "A scratch file for the shuffle results could not be created"},
    {"no_shuffle_file", "ZELVORA_FAULT_SCRATCH_AFTER=3", "The scratch file of a shuffle could not be created"},
    {"no_later_shuffle_file", "ZELVORA_FAULT_SCRATCH_AFTER=501", "The scratch file of a shuffle could not be created"},
};

class ScratchFaults : public ::testing::TestWithParam<ScratchFault> {};

// The shuffles are dealt, tallied and kept in memory: faults in the scratch files and the reads
// that once carried them no longer reach the test, which completes as without them.
TEST_P(ScratchFaults, NoLongerReachTheTest) {
    const ScratchFault& c = GetParam();
    FaultDir dir;
    RunResult run = runWithFaults("in.txt\nout.txt\n1\n", dir, c.faults);
    EXPECT_EQ(run.exitStatus, 0) << run.console.substr(run.console.size() > 600 ? run.console.size() - 600 : 0);
    EXPECT_EQ(run.console.find(std::string(c.reason)), std::string::npos);
    EXPECT_NE(run.console.find("Permutation test completed"), std::string::npos);
    EXPECT_NE(readFile(dir / "out.txt").find("permutations completed: 10000 \n"), std::string::npos);
    EXPECT_TRUE(dir.scratchEmpty());
    EXPECT_EQ(run.errors, "");
}

INSTANTIATE_TEST_SUITE_P(FaultLibrary, ScratchFaults, ::testing::ValuesIn(SCRATCH_FAULTS),
                         [](const ::testing::TestParamInfo<ScratchFault>& info) { return std::string(info.param.label); });

// With no fault asked for, the library changes nothing: the run is the ordinary one.
TEST(FaultLibrary, WithoutFaultsTheReportIsTheReferenceOne) {
    FaultDir dir;
    RunResult run = runWithFaults("in.txt\nout.txt\n1\n", dir, "");
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(withoutMinutes(readFile(dir / "out.txt")), withoutMinutes(readFile(fixturePath("example-permutation.report"))));
    EXPECT_TRUE(dir.scratchEmpty());
}

struct Rewrite {
    const char* label;
    std::string from; // a part of the example input
    std::string to;   // what it becomes while the program waits at the permutation prompt
};

void PrintTo(const Rewrite& c, std::ostream* os) { *os << c.label; }

// Rewrites that keep the header and every name a population of the first pass.
const Rewrite REWRITES[] = {
    {"other_genotypes", "lake AC\nlake AC\nlake AC\nlake AC\n", "lake GC\nlake GC\nlake GC\nlake GC\n"},
    {"strings_exchanged_between_populations", "lake GC\nriver AC\n", "lake AC\nriver GC\n"},
    {"every_record_in_one_population",
     "river AC\nriver RC\nriver RC\nriver GC\nriver GC\nriver G.\nsea AC\nsea AC\nsea RC\nsea RC\nsea GC\nsea GC\nsea .C",
     "lake AC\nlake RC\nlake RC\nlake GC\nlake GC\nlake G.\nlake AC\nlake AC\nlake RC\nlake RC\nlake GC\nlake GC\nlake .C"},
    {"other_title", "Example data", "Other data"},
    {"other_header", "57 103", "58 103"},
};

class RewrittenInput : public ::testing::TestWithParam<Rewrite> {};

// The F-statistics and the shuffles must come from the same data: an input that changed
// between the first pass and the reread stops the test.
TEST_P(RewrittenInput, AtThePermutationPromptStopsTheTest) {
    const Rewrite& c = GetParam();
    FaultDir dir;
    const std::string original = readFile(dir / "in.txt");
    std::string changed = original;
    const std::size_t at = changed.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    changed.replace(at, c.from.size(), c.to);

    InteractiveRun run(dir.path, {{"TMPDIR", (dir / "scratch").string()}});
    run.send("in.txt\nout.txt\n");
    ASSERT_TRUE(run.waitFor(PERMUTATION_PROMPT)) << run.console();
    writeFile(dir / "in.txt", changed); // in place: the program's open file sees the new bytes
    run.send("1\n");
    Ending end = run.finish();

    EXPECT_EQ(end.exitStatus, 4) << run.console().substr(0, 2000);
    EXPECT_NE(run.console().find("->The input file changed during the run"), std::string::npos)
        << run.console().substr(0, 2000);
    const std::string report = readFile(dir / "out.txt");
    const std::string statistics = statisticsOf(fixturePath("example-input.txt"));
    EXPECT_EQ(report.substr(0, statistics.size()), statistics);
    EXPECT_NE(report.find("\nPermutation test requested but not completed. The input file changed during the run"),
              std::string::npos)
        << report.substr(statistics.size());
    EXPECT_TRUE(dir.scratchEmpty());
}

INSTANTIATE_TEST_SUITE_P(Reread, RewrittenInput, ::testing::ValuesIn(REWRITES),
                         [](const ::testing::TestParamInfo<Rewrite>& info) { return std::string(info.param.label); });

// A large input, written here, whose F-statistics outgrow the stdio buffer many times and whose
// test runs long enough to be interrupted: 9 populations, 94 sites, 1649 individuals.
void writeLargeInput(const std::filesystem::path& file) {
    std::string text = "Interrupted run\n1649\n94\n";
    for (int s = 1; s <= 94; ++s) text += std::to_string(10 * s) + (s < 94 ? " " : "\n");
    std::uint32_t state = 12345;
    const char letters[] = "ACGTRY.";
    for (int i = 0; i < 1649; ++i) {
        text += "p" + std::to_string(i * 9 / 1649 + 1) + " ";
        for (int s = 0; s < 94; ++s) {
            state = state * 1103515245u + 12345u;
            text += letters[(state >> 16) % 7];
        }
        text += "\n";
    }
    writeFile(file, text);
}

class InterruptedTest : public ::testing::TestWithParam<int> {};

// The F-statistics were complete when the test began; a signal must not cut them. They are left
// under the name that says the report is unfinished, and the report's own name keeps the last
// complete report.
TEST_P(InterruptedTest, LeavesTheStatisticsWholeAndNoScratchFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "scratch");
    writeLargeInput(dir / "in.txt");
    const std::string statistics = statisticsOf(dir / "in.txt");
    ASSERT_GT(statistics.size(), 8192u) << "the report must outgrow the stdio buffer";

    writeFile(dir / "out.txt", "the report of an earlier run\n");
    InteractiveRun run(dir.path, {{"TMPDIR", (dir / "scratch").string()}});
    run.send("in.txt\nout.txt\n1\n");
    ASSERT_TRUE(run.waitFor("permutation 1 completed \n")) << run.console().substr(0, 2000);
    run.signal(GetParam());
    Ending end = run.finish();

    EXPECT_EQ(end.signal, GetParam()) << "the run ended before the signal came";
    EXPECT_EQ(readFile(dir / "out.txt.incomplete"), statistics);
    EXPECT_EQ(readFile(dir / "out.txt"), "the report of an earlier run\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "scratch"));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// A file-size limit far below what scratch files of the shuffles would take: the test writes
// only its report, which fits. The console goes through a pipe, which the limit does not reach.
TEST(FileSizeLimit, ShufflesNeedNoFileAndTheTestCompletes) {
    FaultDir dir;
    RunResult run = runProgram("in.txt\nout.txt\n1\n", dir.path,
                               "env TMPDIR='" + (dir / "scratch").string() +
                                   "' bash -c 'set -o pipefail; prlimit --fsize=100000 \"$0\" | cat'");
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_NE(readFile(dir / "out.txt").find("permutations completed: 10000 \n"), std::string::npos);
    EXPECT_TRUE(dir.scratchEmpty());
}

// Every shuffle deals out the same characters, so the count of unknown ones is the same in
// each: the shuffle tally reports them for the first shuffle only.
TEST(UnknownCharacters, AreReportedForTheFirstShuffleOnly) {
    TempDir dir;
    std::string input = "Many unknown characters\n40\n3\n1 2 3\n";
    for (int i = 0; i < 40; ++i) input += (i < 20 ? "p1 " : "p2 ") + std::string(i % 2 == 0 ? "NAN\n" : "ACn\n");
    writeFile(dir / "in.txt", input);
    RunResult run = runProgram("in.txt\nout.txt\n1\n", dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    std::string expected = "Begining permutation test...\n";
    for (int u = 0; u < 20 * 2 + 20; ++u) expected += "Unknow character\n";
    expected += "permutation 1 completed \npermutation 2 completed \n";
    EXPECT_NE(run.console.find(expected), std::string::npos) << run.console.substr(0, 3000);
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = run.console.find("Unknow character\n", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 60u);
}

struct ScratchPlace {
    const char* label;
    std::string faults;
};

void PrintTo(const ScratchPlace& c, std::ostream* os) { *os << c.label; }

// TMPDIR holds the scratch files, with or without O_TMPFILE, and never a name: while the test
// runs the files are open there and already deleted.
class ScratchFolder : public ::testing::TestWithParam<ScratchPlace> {};

TEST_P(ScratchFolder, IsTmpdirAndStaysEmpty) {
    TempDir dir;
    std::filesystem::create_directory(dir / "scratch");
    writeLargeInput(dir / "in.txt");
    InteractiveRun run(dir.path, {{"TMPDIR", (dir / "scratch").string()},
                                  {"LD_PRELOAD", ZELVORA_FAULT_SHIM},
                                  {"ASAN_OPTIONS", asanOptionsForTheShim()},
                                  {"ZELVORA_FAULT_NO_O_TMPFILE", GetParam().faults}});
    run.send("in.txt\nout.txt\n1\n");
    ASSERT_TRUE(run.waitFor("permutation 1 completed \n")) << run.console().substr(0, 2000);
    // Without O_TMPFILE a shuffle file has its name from mkstemp to the unlink just after it: a
    // stop that falls between the two is tried again.
    std::vector<std::string> inScratch;
    bool empty = false;
    const std::string prefix = (dir / "scratch").string() + "/";
    for (int attempt = 0; attempt < 20 && !empty; ++attempt) {
        if (attempt > 0) {
            run.signal(SIGCONT);
            usleep(2000);
        }
        run.signal(SIGSTOP);
        usleep(20000); // the stop takes effect
        inScratch.clear();
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(run.pid()) + "/fd")) {
            std::error_code ignored;
            const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
            if (target.rfind(prefix, 0) == 0) inScratch.push_back(target);
        }
        empty = std::filesystem::is_empty(dir / "scratch");
    }
    EXPECT_TRUE(empty);
    EXPECT_TRUE(inScratch.empty()) << "the shuffles stay in memory";
    run.signal(SIGCONT);
    run.signal(SIGTERM);
    run.finish();
    EXPECT_TRUE(std::filesystem::is_empty(dir / "scratch"));
}

INSTANTIATE_TEST_SUITE_P(Tmpdir, ScratchFolder,
                         ::testing::Values(ScratchPlace{"O_TMPFILE", ""}, ScratchPlace{"mkstemp_and_unlink", "1"}),
                         [](const ::testing::TestParamInfo<ScratchPlace>& info) { return std::string(info.param.label); });

// A TMPDIR that does not exist leaves the scratch files to the system's default folder.
TEST(ScratchFolderFallback, AMissingTmpdirFallsBackToTheDefault) {
    TempDir dir;
    std::filesystem::copy_file(fixturePath("example-input.txt"), dir / "in.txt");
    RunResult run = runProgram("in.txt\nout.txt\n1\n", dir.path, "env TMPDIR='" + (dir / "absent").string() + "'");
    EXPECT_EQ(run.exitStatus, 0) << run.console.substr(run.console.size() > 600 ? run.console.size() - 600 : 0);
    EXPECT_EQ(withoutMinutes(readFile(dir / "out.txt")), withoutMinutes(readFile(fixturePath("example-permutation.report"))));
}

} // namespace
} // namespace zelvora::testing
