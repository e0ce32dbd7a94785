// The permutation test's progress while `zelvora run` waits for it, on standard error: a bar
// redrawn in place when that is a terminal, one line at the end when it is not, nothing when quiet.
#pragma once

#include <chrono>

namespace zelvora {

enum class ProgressStyle { Bar, Summary, None };

// The display of one run: its style, its clock and when the bar was last drawn.
struct ProgressState {
    ProgressStyle style = ProgressStyle::None;
    std::chrono::steady_clock::time_point start;
    double lastDrawSeconds = 0;
};

// The style for a run: the bar only where someone watches it.
ProgressStyle progressStyleFor(bool quiet, bool stderrIsTerminal);

// Starts the clock and, for the bar, draws it empty.
void startShuffleProgress(ProgressState& progress, ProgressStyle style, int total);

// Called as shuffles complete: redraws the bar when it is due (see progressRedrawDue);
// `context` is the ProgressState.
void showShuffleProgress(int done, int total, void* context);

// After the test: the bar ends its line; the summary line is written when the test completed
// (a test that stopped has said why instead).
void finishShuffleProgress(ProgressState& progress, bool completed, int total);

} // namespace zelvora
