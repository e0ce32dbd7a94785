// The progress bar's text, fed with times, and how often it is redrawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/progress_bar.hpp"
#include "cli/progress_display.hpp"
#include "base/console.hpp"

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

TEST(ProgressNote, GivesTheShufflesDoneElapsedAndTimeLeft) {
    struct Case {
        int done;
        double elapsed;
        const char* line;
    };
    const Case cases[] = {
        {1000, 30.0, "shuffles 1000/10000, 0:30 elapsed, 4:30 left"},
        {5000, 300.0, "shuffles 5000/10000, 5:00 elapsed, 5:00 left"},
        {9000, 5400.0, "shuffles 9000/10000, 90:00 elapsed, 10:00 left"},
    };
    char line[PROGRESS_LINE_MAX];
    for (const Case& c : cases) {
        formatProgressNote(line, sizeof line, c.done, 10000, c.elapsed);
        EXPECT_EQ(std::string(line), c.line) << c.done;
    }
}

// A line once a tenth of the shuffles and half a minute have both passed since the last, never
// at the end: runs of 10000 shuffles at an even pace, the times of their lines.
TEST(ProgressNote, WrittenEveryTenthOrHalfMinuteWhicheverIsRarer) {
    struct Case {
        double runSeconds;
        std::vector<int> linesAt; // shuffles done
    };
    const Case cases[] = {
        {20.0, {}},                                                        // shorter than half a minute
        {100.0, {3000, 6000, 9000}},                                       // every 30 s
        {300.0, {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000}}, // every tenth
    };
    for (const Case& c : cases) {
        double last = 0;
        int lastDone = 0;
        std::vector<int> lines;
        for (int done = 8; done <= 10000; done += 8) {
            const double now = c.runSeconds * done / 10000;
            if (progressNoteDue(last, lastDone, now, done, 10000)) {
                lines.push_back(done);
                last = now;
                lastDone = done;
            }
        }
        EXPECT_EQ(lines, c.linesAt) << c.runSeconds;
    }
}

// Off a terminal the display writes those lines on standard error as the clock given passes;
// a quiet run and the bar's own style write none of them.
TEST(ProgressNote, WrittenByTheDisplayOffATerminalOnly) {
    struct Case {
        ProgressStyle style;
        const char* written;
    };
    const Case cases[] = {
        {ProgressStyle::Summary, "zelvora: shuffles 1000/4000, 0:30 elapsed, 1:30 left\n"
                                 "zelvora: shuffles 2000/4000, 1:00 elapsed, 1:00 left\n"
                                 "zelvora: shuffles 3000/4000, 1:30 elapsed, 0:30 left\n"},
        {ProgressStyle::None, ""},
    };
    setConsoleMode(ConsoleMode::CommandLine);
    for (const Case& c : cases) {
        ProgressState progress;
        startShuffleProgress(progress, c.style, 4000);
        ::testing::internal::CaptureStderr();
        for (int done = 100; done <= 4000; done += 100) showShuffleProgressAt(progress, done, 4000, done * 0.03);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
    }
    setConsoleMode(ConsoleMode::Dialogue);
}

} // namespace
} // namespace zelvora
