// The permutation loop as the driver calls it, after the first pass: what it appends to the
// report, and what it leaves behind when it cannot run.
#include "permutation/permutation_loop.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/run_data.hpp"
#include "support/first_pass.hpp"
#include "support/test_support.hpp"

namespace {

namespace support = zelvora::testing;

TEST(RunPermutationTest, AppendsTheReportOfTheExample) {
    support::FirstPass run;
    ASSERT_NO_FATAL_FAILURE(support::runFirstPass(support::fixturePath("example-input.txt"), run));
    const std::string statistics = support::streamText(run.out);
    std::fseek(run.out, 0, SEEK_END);

    ::testing::internal::CaptureStdout(); // ten thousand progress lines
    zelvora::PermutationTest test;
    test.options.threads = 3;
    std::string reason;
    const bool ran = zelvora::runPermutationTest(test, *run.tables, run.in, run.out, {}, reason);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ran) << reason;

    // What the test appends is the permutation report of the example, up to the driver's last line.
    const std::string expected = support::readFile(support::fixturePath("example-permutation.report"));
    const std::string appended = support::streamText(run.out).substr(statistics.size());
    EXPECT_EQ(statistics + appended + "\nPermutation test completed in    0.0 minute(s).\n", expected);
}

// Two runs side by side in one process: each test reads its own run's sites and observed values,
// whatever the other's first pass left, and appends its own report.
TEST(RunPermutationTest, TwoRunsInOneProcessKeepTheirOwnTables) {
    const char* const inputs[] = {"example-input.txt", "four-populations-input.txt"};
    const char* const reports[] = {"example-permutation.report", "four-populations-permutation.report"};
    support::FirstPass runs[2];
    std::string statistics[2];
    for (int r = 0; r < 2; ++r) {
        ASSERT_NO_FATAL_FAILURE(support::runFirstPass(support::fixturePath(inputs[r]), runs[r]));
        statistics[r] = support::streamText(runs[r].out);
        std::fseek(runs[r].out, 0, SEEK_END);
    }
    ASSERT_NE(runs[0].tables->sites.nSites, runs[1].tables->sites.nSites) << "the fixtures do not tell them apart";
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(inputs[r]);
        ::testing::internal::CaptureStdout();
        zelvora::PermutationTest test;
        test.options.threads = 2;
        std::string reason;
        const bool ran = zelvora::runPermutationTest(test, *runs[r].tables, runs[r].in, runs[r].out, {}, reason);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ran) << reason;
        const std::string appended = support::streamText(runs[r].out).substr(statistics[r].size());
        EXPECT_EQ(statistics[r] + appended + "\nPermutation test completed in    0.0 minute(s).\n",
                  support::readFile(support::fixturePath(reports[r])));
    }
}

struct AbandonedTest {
    const char* name;
    const char* secondInput;   // the file the test rereads, changed or not
    const char* message;
};

void PrintTo(const AbandonedTest& c, std::ostream* os) { *os << c.name; }

class AbandonedPermutationTest : public ::testing::TestWithParam<AbandonedTest> {};

// A test that cannot run says why and appends nothing to the report.
TEST_P(AbandonedPermutationTest, AppendsNothingToTheReport) {
    const AbandonedTest& param = GetParam();
    support::FirstPass run;
    ASSERT_NO_FATAL_FAILURE(support::runFirstPass(support::fixturePath("example-input.txt"), run));
    const std::string statistics = support::streamText(run.out);
    std::fseek(run.out, 0, SEEK_END);
    std::FILE* second = std::fopen(support::fixturePath(param.secondInput).c_str(), "r");
    ASSERT_NE(second, nullptr);

    ::testing::internal::CaptureStdout();
    zelvora::PermutationTest test;
    std::string reason;
    const bool ran = zelvora::runPermutationTest(test, *run.tables, second, run.out, {}, reason);
    std::string console = ::testing::internal::GetCapturedStdout();
    std::fclose(second);

    EXPECT_FALSE(ran);
    EXPECT_NE(console.find(param.message), std::string::npos) << console.substr(0, 400);
    EXPECT_NE(std::string(param.message).find(reason), std::string::npos) << reason;
    EXPECT_EQ(support::streamText(run.out), statistics);
    EXPECT_EQ(run.tables->sites.nLines, 21) << "the first pass's header stays in place";
}

INSTANTIATE_TEST_SUITE_P(
    RunPermutationTest, AbandonedPermutationTest,
    ::testing::Values(
        AbandonedTest{"InputChanged", "permutation-three-sites.txt",
                      "->The input file changed during the run: its header differs: "
                      "permutation test not performed\n"},
        // Same header, names all in the list, but not the first pass's runs of names.
        AbandonedTest{"PopulationsInAnotherOrder", "example-sea-before-river.txt",
                      "->The input file changed during the run: record 9 names population \"sea\": "
                      "permutation test not performed\n"},
        AbandonedTest{"OnePopulationLess", "example-sea-renamed-river.txt",
                      "->The input file changed during the run: it holds 2 populations, not 3: "
                      "permutation test not performed\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
