// The report and the tables of a run or a gather, through the real binary: named all together
// once every one is complete, so that a failure at the end (a file-size limit, a file that
// cannot be named) leaves every earlier file as it was and nothing else behind; a run refused for
// memory leaves its earlier report; and tables may be written without a report, or the report to
// standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::string SHIM = "env ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD='" ZELVORA_FAULT_SHIM "' ";

// The outputs every case asks for, each with an earlier file of its own in its place.
const std::map<std::string, std::string> EARLIER = {{"out.txt", "earlier report\n"},
                                                    {"sites.tsv", "earlier sites\n"},
                                                    {"alleles.tsv", "earlier alleles\n"},
                                                    {"windows.tsv", "earlier windows\n"},
                                                    {"gone/pairs.tsv", "earlier pairs\n"}};

const std::vector<std::string> TABLES = {"--sites-table", "sites.tsv", "--alleles-table", "alleles.tsv",
                                         "--windows-table", "windows.tsv", "--pairs-table", "gone/pairs.tsv"};

struct EndFault {
    const char* name;
    std::string launcher;
    const char* failed; // the file the console names
};

void PrintTo(const EndFault& c, std::ostream* os) { *os << c.name; }

const EndFault END_FAULTS[] = {
    // The alleles table is the largest; the report and the smaller tables fit under the limit.
    {"FileSizeLimit", "prlimit --fsize=3000", "alleles.tsv"},
    {"PairsTableCannotBeNamed", SHIM + "ZELVORA_FAULT_LINKAT_INTO=gone/", "gone/pairs.tsv"},
};

class EndFaults : public ::testing::TestWithParam<EndFault> {};

// Run and gather alike: the earlier report and tables stay, byte for byte, and nothing of the new
// ones is left (no temporary name, no unfinished report).
TEST_P(EndFaults, LeaveEveryEarlierFileAsItWas) {
    const EndFault& c = GetParam();
    for (bool gather : {false, true}) {
        TempDir dir;
        fs::copy_file(fixturePath("generated-6-populations-20-sites.txt"), dir / "in.txt");
        fs::create_directory(dir / "gone");
        std::vector<std::string> words;
        if (gather) {
            for (const char* part : {"1/2", "2/2"}) {
                const std::string name = std::string("part-") + part[0] + ".partial";
                const RunResult made = runCommand({"run", "in.txt", "--permutation", "--shuffles", "50", "-q", "--windows",
                                                   "20", "--pairs", "--part", part, "--partial", name},
                                                  dir.path);
                ASSERT_EQ(made.exitStatus, 0) << made.errors;
            }
            words = {"gather", "part-1.partial", "part-2.partial", "out.txt"};
        } else {
            words = {"run", "in.txt", "out.txt", "--permutation", "--shuffles", "50", "-q", "--windows", "20"};
        }
        words.insert(words.end(), TABLES.begin(), TABLES.end());
        for (const auto& [name, text] : EARLIER) writeFile(dir / name, text);
        const std::vector<std::string> before = namesIn(dir.path);
        const RunResult run = runProgram("", dir.path, c.launcher, words);
        EXPECT_EQ(run.exitStatus, 3) << gather << run.errors;
        EXPECT_NE(run.errors.find(std::string("zelvora: The file ") + c.failed + " could not be written in full"),
                  std::string::npos)
            << run.errors;
        for (const auto& [name, text] : EARLIER) EXPECT_EQ(readFile(dir / name), text) << name << " gather " << gather;
        EXPECT_EQ(namesIn(dir.path), before) << gather;
        EXPECT_EQ(namesIn(dir / "gone"), std::vector<std::string>{"pairs.tsv"}) << gather;
    }
}

INSTANTIATE_TEST_SUITE_P(Commit, EndFaults, ::testing::ValuesIn(END_FAULTS),
                         [](const ::testing::TestParamInfo<EndFault>& info) { return std::string(info.param.name); });

// A report larger than the file-size limit, of a run and of a gather: the earlier one keeps its
// bytes, where it was once cut.
TEST(ReportWrittenWhole, PastAFileSizeLimitKeepsTheEarlierReport) {
    TempDir dir;
    fs::copy_file(fixturePath("past-capacities-input.txt"), dir / "in.txt");
    ASSERT_EQ(runCommand({"run", "in.txt", "--part", "1/1", "--partial", "only.partial"}, dir.path).exitStatus, 0);
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"run", "in.txt", "out.txt"}, std::vector<std::string>{"gather", "only.partial", "out.txt"}}) {
        writeFile(dir / "out.txt", "earlier report\n");
        const RunResult run = runProgram("", dir.path, "prlimit --fsize=4000", words);
        EXPECT_EQ(run.exitStatus, 3) << words[0] << run.errors;
        EXPECT_EQ(run.errors, "zelvora: The file out.txt could not be written in full\n");
        EXPECT_EQ(readFile(dir / "out.txt"), "earlier report\n");
        EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"in.txt", "only.partial", "out.txt"}));
    }
}

// A command-line run stopped during its test: the earlier report stays under its name, the
// F-statistics of this run are whole under the name that says the report is unfinished.
TEST(ReportWrittenWhole, AStoppedRunLeavesItsStatisticsUnderTheUnfinishedName) {
    TempDir dir;
    fs::copy_file(fixturePath("past-capacities-input.txt"), dir / "in.txt");
    ASSERT_EQ(runCommand({"run", "in.txt", "declined.txt"}, dir.path).exitStatus, 0);
    std::string statistics = readFile(dir / "declined.txt");
    statistics.erase(statistics.rfind("\nPermutation test not performed\n"));
    writeFile(dir / "out.txt", "earlier report\n");
    // Stopped by its CPU-time limit (SIGXCPU, which ends the program) long before a million
    // shuffles of 1649 individuals can end.
    const RunResult run =
        runProgram("", dir.path, "prlimit --cpu=2", {"run", "in.txt", "out.txt", "--permutation", "--shuffles", "1000000", "-q", "--threads", "1"});
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_EQ(readFile(dir / "out.txt"), "earlier report\n");
    EXPECT_EQ(readFile(dir / "out.txt.incomplete"), statistics);
}

#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_ADDRESS_SANITIZER() GTEST_SKIP() << "the address sanitizer reserves more address space than any such limit"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER()
#endif

// One population per record: 65,537 populations, 2^31 pairs, a pairs table no memory holds.
std::string populationPerRecord(int records) {
    std::string text = "Many populations\n" + std::to_string(records) + "\n2\n1 2\n";
    for (int i = 0; i < records; ++i) text += "p" + std::to_string(i) + " " + (i % 2 ? "AG" : "GA") + "\n";
    return text;
}

struct MemoryCase {
    const char* name;
    std::string input; // a fixture, or the text itself when it holds a line feed
    std::vector<std::string> options;
    unsigned long long limitMb;
    int status;
    const char* said;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class MemoryRefusals : public ::testing::TestWithParam<MemoryCase> {};

// Refused before the report is opened, with a figure above what the limit leaves: the earlier
// report and table stay.
TEST_P(MemoryRefusals, SayTheNeedAndLeaveTheEarlierFiles) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    const MemoryCase& c = GetParam();
    TempDir dir;
    if (c.input.find('\n') != std::string::npos) writeFile(dir / "in.txt", c.input);
    else fs::copy_file(fixturePath(c.input), dir / "in.txt");
    writeFile(dir / "out.txt", "earlier report\n");
    writeFile(dir / "sites.tsv", "earlier sites\n");
    std::vector<std::string> words = {"run", "in.txt", "out.txt", "--sites-table", "sites.tsv"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const RunResult run = runProgram("", dir.path, "prlimit --as=" + std::to_string(c.limitMb << 20), words);
    EXPECT_EQ(run.exitStatus, c.status) << run.errors;
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    unsigned long long need = 0, left = 0;
    ASSERT_EQ(std::sscanf(run.errors.c_str(), "zelvora: This run needs about %llu MB of memory", &need), 1) << run.errors;
    const std::size_t at = run.errors.find("more than the ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(run.errors.c_str() + at, "more than the %llu MB", &left), 1);
    EXPECT_GT(need, left);
    EXPECT_LE(left, c.limitMb);
    EXPECT_EQ(readFile(dir / "out.txt"), "earlier report\n");
    EXPECT_EQ(readFile(dir / "sites.tsv"), "earlier sites\n");
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"in.txt", "out.txt", "sites.tsv"}));
}

INSTANTIATE_TEST_SUITE_P(
    Memory, MemoryRefusals,
    ::testing::Values(MemoryCase{"PairsTableOfTwoToThe31Pairs", populationPerRecord(65537), {"--pairs-table", "pairs.tsv"},
                                 1024, 2, "(the pairs table about"},
                      MemoryCase{"PermutationTest", "past-capacities-input.txt", {"--permutation", "--shuffles", "1000000"},
                                 256, 4, "(the permutation test about"}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

// Threads past what the limit allows are lowered, and said; the results are those of any number.
TEST(MemoryThreads, PastTheLimitAreLoweredAndSaid) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    TempDir dir;
    fs::copy_file(fixturePath("past-capacities-input.txt"), dir / "in.txt");
    const std::vector<std::string> options = {"--permutation", "--shuffles", "2000", "-q"};
    std::vector<std::string> one = {"run", "in.txt", "one.txt", "--sites-table", "one.tsv", "--threads", "1"};
    one.insert(one.end(), options.begin(), options.end());
    ASSERT_EQ(runCommand(one, dir.path).exitStatus, 0);
    std::vector<std::string> many = {"run", "in.txt", "many.txt", "--sites-table", "many.tsv", "--threads", "64"};
    many.insert(many.end(), options.begin(), options.end());
    const RunResult run = runProgram("", dir.path, "prlimit --as=" + std::to_string(300ull << 20), many);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_NE(run.errors.find("zelvora: 64 threads would need about "), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(": the run goes on with "), std::string::npos) << run.errors;
    EXPECT_EQ(withoutMinutes(readFile(dir / "many.txt")), withoutMinutes(readFile(dir / "one.txt")));
    EXPECT_EQ(readFile(dir / "many.tsv"), readFile(dir / "one.tsv"));
}

// Under each of a range of limits the run ends alike on 1, 4 or 15 threads (refused before its
// report, or complete on as many threads as fit), and a larger limit never refuses what a smaller
// one ran.
TEST(MemoryThreads, TheOutcomeFollowsTheLimitOnAnyNumberOfThreads) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    TempDir dir;
    fs::copy_file(fixturePath("past-capacities-input.txt"), dir / "in.txt");
    bool ranBefore = false;
    for (unsigned long long limitMb : {64ull, 96ull, 128ull, 192ull}) {
        std::vector<int> statuses;
        for (const char* threads : {"1", "4", "15"}) {
            const RunResult run = runProgram("", dir.path, "prlimit --as=" + std::to_string(limitMb << 20),
                                             {"run", "in.txt", "out.txt", "--permutation", "--shuffles", "2000", "-q",
                                              "--threads", threads});
            statuses.push_back(run.exitStatus);
            if (run.exitStatus != 0) {
                EXPECT_EQ(run.errors.rfind("zelvora: This run needs about ", 0), 0u) << run.errors;
            }
        }
        EXPECT_EQ(statuses, std::vector<int>(3, statuses.front())) << limitMb << " MB";
        if (ranBefore) {
            EXPECT_EQ(statuses.front(), 0) << limitMb << " MB";
        }
        ranBefore = ranBefore || statuses.front() == 0;
    }
    EXPECT_TRUE(ranBefore);
}

struct ReportlessCase {
    const char* name;
    std::vector<std::string> words; // after `run in.txt` or `gather PARTIALS`
    int status;
    std::vector<std::string> made;   // the files made beside the inputs
    bool reportOnStandardOutput;
};

void PrintTo(const ReportlessCase& c, std::ostream* os) { *os << c.name; }

class WithoutReport : public ::testing::TestWithParam<ReportlessCase> {};

TEST_P(WithoutReport, WritesTheTablesAloneOrTheReportToStandardOutput) {
    const ReportlessCase& c = GetParam();
    for (bool gather : {false, true}) {
        TempDir dir;
        fs::copy_file(fixturePath("generated-6-populations-20-sites.txt"), dir / "in.txt");
        const std::vector<std::string> options = {"--permutation", "--shuffles", "50", "-q"};
        std::vector<std::string> reference = {"run", "in.txt", "ref.txt", "--sites-table", "ref.tsv"};
        reference.insert(reference.end(), options.begin(), options.end());
        ASSERT_EQ(runCommand(reference, dir.path).exitStatus, 0);
        std::vector<std::string> inputs = {"in.txt", "ref.tsv", "ref.txt"};
        std::vector<std::string> words = {"run", "in.txt"};
        if (gather) {
            std::vector<std::string> part = {"run", "in.txt", "--part", "1/1", "--partial", "only.partial"};
            part.insert(part.end(), options.begin(), options.end());
            ASSERT_EQ(runCommand(part, dir.path).exitStatus, 0);
            inputs.push_back("only.partial");
            words = {"gather", "only.partial"};
        } else {
            words.insert(words.end(), options.begin(), options.end());
        }
        words.insert(words.end(), c.words.begin(), c.words.end());
        const RunResult run = runCommand(words, dir.path);
        EXPECT_EQ(run.exitStatus, c.status) << gather << run.errors;
        std::vector<std::string> expected = inputs;
        expected.insert(expected.end(), c.made.begin(), c.made.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(dir.path), expected) << gather;
        if (c.status != 0) continue;
        EXPECT_EQ(withoutMinutes(run.console), c.reportOnStandardOutput ? withoutMinutes(readFile(dir / "ref.txt")) : "")
            << gather;
        if (fs::exists(dir / "sites.tsv")) {
            EXPECT_EQ(readFile(dir / "sites.tsv"), readFile(dir / "ref.tsv")) << gather;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WithoutReport,
    ::testing::Values(ReportlessCase{"TableAlone", {"--sites-table", "sites.tsv"}, 0, {"sites.tsv"}, false},
                      ReportlessCase{"ReportToStandardOutput", {"-"}, 0, {}, true},
                      ReportlessCase{"ReportToStandardOutputAndATable", {"-", "--sites-table", "sites.tsv"}, 0, {"sites.tsv"}, true},
                      ReportlessCase{"NeitherReportNorTable", {}, 64, {}, false}),
    [](const ::testing::TestParamInfo<ReportlessCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zelvora::testing

namespace zelvora::testing {
namespace {

// Without a table the last word is the report: one that is a partial is refused, never written
// over, whether or not it is one of the set.
TEST(GatherReport, ThatIsAPartialIsLeftUntouched) {
    TempDir dir;
    fs::copy_file(fixturePath("generated-6-populations-20-sites.txt"), dir / "in.txt");
    for (const char* part : {"1/2", "2/2"}) {
        const std::string name = std::string("part-") + part[0] + ".partial";
        ASSERT_EQ(runCommand({"run", "in.txt", "--part", part, "--partial", name}, dir.path).exitStatus, 0);
    }
    const std::string before = readFile(dir / "part-2.partial");
    const RunResult run = runCommand({"gather", "part-1.partial", "part-2.partial"}, dir.path);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, "zelvora: The file part-2.partial is a partial: it is left untouched\n");
    EXPECT_EQ(readFile(dir / "part-2.partial"), before);
}

} // namespace
} // namespace zelvora::testing

namespace zelvora::testing {
namespace {

// 10^8 overlapping windows of two sites: their layout does not fit under the limit, and is refused
// with what the limit left, before the report is opened.
TEST(MemoryWindows, PastTheLimitAreRefusedBeforeTheReport) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any such limit";
#endif
    TempDir dir;
    writeFile(dir / "in.txt", "w\n4\n2\n1 100000000\na AC\na AC\nb CA\nb CA\n");
    writeFile(dir / "out.txt", "earlier report\n");
    const RunResult run = runProgram("", dir.path, "prlimit --as=" + std::to_string(1024ull << 20),
                                     {"run", "in.txt", "out.txt", "--windows", "100000000:1", "--windows-table", "w.tsv"});
    EXPECT_EQ(run.exitStatus, 2);
    unsigned long long left = 0;
    ASSERT_EQ(std::sscanf(run.errors.c_str(), "zelvora: The windows of this input need more memory than the %llu MB left", &left), 1)
        << run.errors;
    EXPECT_LE(left, 1024u);
    EXPECT_EQ(readFile(dir / "out.txt"), "earlier report\n");
    EXPECT_FALSE(fs::exists(dir / "w.tsv"));
}

} // namespace
} // namespace zelvora::testing
