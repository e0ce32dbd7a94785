// The permutation test's progress while `zelvora run` waits for it, on standard error: a bar
// redrawn in place when that is a terminal; when it is not, a line now and then in a run of minutes
// and one at the end; nothing when quiet.
#pragma once

#include <chrono>
#include <string>

namespace zelvora {

enum class ProgressStyle { Bar, Summary, None };

// The display of one run: its style, its clock and when the bar was last drawn.
struct ProgressState {
    ProgressStyle style = ProgressStyle::None;
    std::chrono::steady_clock::time_point start;
    double lastDrawSeconds = 0;
    double lastNoteSeconds = 0; // off a terminal: when the last line was written, after how many shuffles
    int lastNoteDone = 0;
    // What the lines off a terminal name, when it is not the main test: "pairwise test: 190 pairs
    // × 10000 shuffles" begins each of them, so that they never read as the main test's.
    std::string label;
};

// The style for a run: the bar only where someone watches it.
ProgressStyle progressStyleFor(bool quiet, bool stderrIsTerminal);

// Starts the clock and, for the bar, draws it empty.
void startShuffleProgress(ProgressState& progress, ProgressStyle style, int total);

// Called as shuffles complete: redraws the bar when it is due (see progressRedrawDue), or off a
// terminal writes a line when one is (progressNoteDue); `context` is the ProgressState.
void showShuffleProgress(int done, int total, void* context);

// The same at `nowSeconds` since the start, for a clock of the caller's.
void showShuffleProgressAt(ProgressState& progress, int done, int total, double nowSeconds);

// After the test: the bar ends its line; the summary line is written when the test completed
// (a test that stopped has said why instead).
void finishShuffleProgress(ProgressState& progress, bool completed, int total);

} // namespace zelvora
