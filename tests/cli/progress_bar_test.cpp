// The progress bar's text, fed with times, and how often it is redrawn.
#include <gtest/gtest.h>

#include <string>

#include "cli/progress_bar.hpp"

namespace zelvora {
namespace {

std::string bar(int done, int total, double elapsed) {
    char line[PROGRESS_LINE_MAX];
    int length = formatProgressBar(line, sizeof line, done, total, elapsed);
    EXPECT_EQ(length, static_cast<int>(std::string(line).size()));
    return line;
}

TEST(ProgressBar, ShowsShufflesDoneElapsedAndTimeLeft) {
    struct Case {
        int done;
        double elapsed;
        const char* line;
    };
    const Case cases[] = {
        {0, 0.0, "zelvora: shuffles     0/10000 [....................]  0:00 elapsed,  -:-- left"},
        {1, 0.001, "zelvora: shuffles     1/10000 [....................]  0:00 elapsed,  0:10 left"},
        {2500, 1.0, "zelvora: shuffles  2500/10000 [#####...............]  0:01 elapsed,  0:03 left"},
        {5000, 30.0, "zelvora: shuffles  5000/10000 [##########..........]  0:30 elapsed,  0:30 left"},
        {9999, 125.0, "zelvora: shuffles  9999/10000 [###################.]  2:05 elapsed,  0:00 left"},
        {10000, 2.4, "zelvora: shuffles 10000/10000 [####################]  0:02 elapsed,  0:00 left"},
        {100, 600.0, "zelvora: shuffles   100/10000 [....................] 10:00 elapsed, 990:00 left"},
    };
    for (const Case& c : cases) EXPECT_EQ(bar(c.done, 10000, c.elapsed), c.line) << c.done;
}

TEST(ProgressBar, KeepsItsLengthWhileTheMinutesFallAndFitsAStandardTerminal) {
    std::size_t first = bar(0, 10000, 0).size();
    for (int done = 1; done <= 10000; done += 999) EXPECT_EQ(bar(done, 10000, done * 0.05).size(), first);
    EXPECT_LT(first, 80u);
}

TEST(ProgressBar, CutToTheCapacityGiven) {
    char line[16];
    EXPECT_EQ(formatProgressBar(line, sizeof line, 5, 10, 1.0), 15);
    EXPECT_EQ(std::string(line), "zelvora: shuffl");
}

TEST(ProgressBar, SummaryGivesTheShufflesAndTheTime) {
    char line[PROGRESS_LINE_MAX];
    formatProgressSummary(line, sizeof line, 10000, 2.449);
    EXPECT_EQ(std::string(line), "permutation test: 10000 shuffles in 2.4 s");
}

// At most ten redraws a second, and the last shuffle always, so the bar never ends short of full.
TEST(ProgressBar, RedrawnAtMostTenTimesASecondAndAlwaysAtTheEnd) {
    EXPECT_FALSE(progressRedrawDue(1.0, 1.05, 10, 10000));
    EXPECT_TRUE(progressRedrawDue(1.0, 1.1, 11, 10000));
    EXPECT_TRUE(progressRedrawDue(1.0, 1.0, 10000, 10000));

    // A simulated run of 10000 shuffles in 2.5 s, one every 0.25 ms.
    double last = 0;
    int draws = 0;
    for (int done = 1; done <= 10000; ++done) {
        double now = done * 0.00025;
        if (progressRedrawDue(last, now, done, 10000)) {
            last = now;
            ++draws;
        }
    }
    EXPECT_GE(draws, 24);
    EXPECT_LE(draws, 26);
}

} // namespace
} // namespace zelvora
