#include "permutation/scratch_files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fstats/fstats.hpp"
#include "permutation/permutation_test.hpp"
#include "run/allele_table.hpp"
#include "run/input_reader.hpp"
#include "run/tables.hpp"
#include "support/test_support.hpp"

namespace {

namespace support = zelvora::testing;

TEST(ScratchFiles, CloseAllCountsTheFilesStillOpen) {
    zelvora::closeAllScratchFiles();
    std::FILE* a = zelvora::openScratchFile();
    std::FILE* b = zelvora::openScratchFile();
    std::FILE* c = zelvora::openScratchFile();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((std::set<std::FILE*>{a, b, c}).size(), 3U);
    zelvora::closeScratchFile(b);
    zelvora::closeScratchFile(nullptr); // no file: nothing to close
    EXPECT_EQ(zelvora::closeAllScratchFiles(), 2);
    EXPECT_EQ(zelvora::closeAllScratchFiles(), 0);
    // A closed slot is free again.
    std::FILE* d = zelvora::openScratchFile();
    ASSERT_NE(d, nullptr);
    zelvora::closeScratchFile(d);
    EXPECT_EQ(zelvora::closeAllScratchFiles(), 0);
}

TEST(ScratchFiles, AreAnonymousAndOpenForUpdate) {
    zelvora::closeAllScratchFiles();
    std::FILE* file = zelvora::openScratchFile();
    ASSERT_NE(file, nullptr);
    // No name on the disk from the start, so nothing is left behind whatever ends the run.
    struct stat info {};
    ASSERT_EQ(fstat(fileno(file), &info), 0);
    EXPECT_EQ(info.st_nlink, 0U);
    std::fprintf(file, "   0.500000 123.456789\n");
    EXPECT_EQ(support::streamText(file), "   0.500000 123.456789\n");
    EXPECT_EQ(zelvora::closeAllScratchFiles(), 1);
}

TEST(ScratchFiles, NoMoreThanTheTableHolds) {
    zelvora::closeAllScratchFiles();
    for (int k = 1; k <= zelvora::MAX_SCRATCH_FILES; ++k) ASSERT_NE(zelvora::openScratchFile(), nullptr) << k;
    EXPECT_EQ(zelvora::openScratchFile(), nullptr);
    EXPECT_EQ(zelvora::closeAllScratchFiles(), zelvora::MAX_SCRATCH_FILES);
}

// The run up to the permutation prompt, in this process: first pass, allele table and
// F-statistics in report mode, so that the observed values are in place.
struct ObservedRun {
    std::unique_ptr<zelvora::PopulationList> populations = std::make_unique<zelvora::PopulationList>();
    std::unique_ptr<zelvora::GenotypeTally> tally = std::make_unique<zelvora::GenotypeTally>();
    std::unique_ptr<zelvora::AlleleTable> alleles = std::make_unique<zelvora::AlleleTable>();
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;

    ObservedRun() = default;
    ObservedRun(const ObservedRun&) = delete;
    ObservedRun& operator=(const ObservedRun&) = delete;
    ~ObservedRun() {
        if (in != nullptr) std::fclose(in);
        if (out != nullptr) std::fclose(out);
    }
};

void runUpToThePrompt(const std::string& path, ObservedRun& run) {
    zelvora::siteList = zelvora::SiteList{};
    zelvora::siteResults = zelvora::SiteResults{};
    zelvora::closeAllScratchFiles();
    run.in = std::fopen(path.c_str(), "r");
    ASSERT_NE(run.in, nullptr) << path;
    run.out = std::tmpfile();
    ASSERT_NE(run.out, nullptr);
    zelvora::InputFault fault{};
    ASSERT_TRUE(zelvora::readInputFile(run.in, run.out, *run.populations, *run.tally, fault)) << fault.text;
    zelvora::buildAlleleTable(*run.tally, run.populations->nPop, run.populations->sampleSize,
                              zelvora::siteList.nSites, *run.alleles);
    zelvora::runFStatistics(run.alleles->freq, run.populations->nPop, run.alleles->nScored, 0,
                            run.populations->popName, run.out, run.alleles->het, run.populations->sampleSize);
}

TEST(RunPermutationTest, RemovesBothResultFilesAndLeavesNoneOpen) {
    ObservedRun run;
    ASSERT_NO_FATAL_FAILURE(runUpToThePrompt(support::fixturePath("example-input.txt"), run));
    const std::string statistics = support::streamText(run.out);
    std::fseek(run.out, 0, SEEK_END);

    ::testing::internal::CaptureStdout(); // ten thousand progress lines
    int removed = zelvora::runPermutationTest(run.populations->nPop, run.populations->popName, run.in, run.out);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(zelvora::closeAllScratchFiles(), 0);

    // What the test appends is the permutation report of the example, up to the driver's last line.
    const std::string expected = support::readFile(support::fixturePath("example-permutation.report"));
    const std::string appended = support::streamText(run.out).substr(statistics.size());
    EXPECT_EQ(statistics + appended + "\nPermutation test completed in    0.0 minute(s).\n", expected);
}

struct AbandonedTest {
    const char* name;
    int preOpened;             // scratch slots taken before the test starts
    const char* secondInput;   // the file the test rereads, changed or not
    const char* message;
};

class AbandonedPermutationTest : public ::testing::TestWithParam<AbandonedTest> {};

// A test that cannot run says why, appends nothing to the report and leaves no scratch file.
TEST_P(AbandonedPermutationTest, LeavesNoScratchFileAndNoReport) {
    const AbandonedTest& param = GetParam();
    ObservedRun run;
    ASSERT_NO_FATAL_FAILURE(runUpToThePrompt(support::fixturePath("example-input.txt"), run));
    const std::string statistics = support::streamText(run.out);
    std::fseek(run.out, 0, SEEK_END);
    for (int k = 0; k < param.preOpened; ++k) ASSERT_NE(zelvora::openScratchFile(), nullptr);
    std::FILE* second = std::fopen(support::fixturePath(param.secondInput).c_str(), "r");
    ASSERT_NE(second, nullptr);

    ::testing::internal::CaptureStdout();
    int removed = zelvora::runPermutationTest(run.populations->nPop, run.populations->popName, second, run.out);
    std::string console = ::testing::internal::GetCapturedStdout();
    std::fclose(second);

    EXPECT_EQ(removed, -1);
    EXPECT_NE(console.find(param.message), std::string::npos) << console.substr(0, 400);
    EXPECT_EQ(support::streamText(run.out), statistics);
    EXPECT_EQ(zelvora::closeAllScratchFiles(), 0);
    EXPECT_EQ(zelvora::siteList.nLines, 21) << "the first pass's header stays in place";
}

INSTANTIATE_TEST_SUITE_P(
    RunPermutationTest, AbandonedPermutationTest,
    ::testing::Values(
        AbandonedTest{"NoResultFile", zelvora::MAX_SCRATCH_FILES - 1, "example-input.txt",
                      "->A scratch file for the shuffle results could not be created: "
                      "permutation test not performed\n"},
        AbandonedTest{"NoShuffleFile", zelvora::MAX_SCRATCH_FILES - 2, "example-input.txt",
                      "->The scratch file of a shuffle could not be written: permutation test not performed\n"},
        AbandonedTest{"InputChanged", 0, "permutation-three-sites.txt",
                      "->The input file changed during the run: its header differs: "
                      "permutation test not performed\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
