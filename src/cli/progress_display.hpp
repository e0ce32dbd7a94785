// The permutation test's progress while `zelvora run` waits for it, on standard error: a bar
// redrawn in place when that is a terminal, one line at the end when it is not, nothing when quiet.
#pragma once

namespace zelvora {

enum class ProgressStyle { Bar, Summary, None };

// The style for a run: the bar only where someone watches it.
ProgressStyle progressStyleFor(bool quiet, bool stderrIsTerminal);

// Starts the clock and, for the bar, draws it empty.
void startShuffleProgress(ProgressStyle style, int total);

// Called after each shuffle: redraws the bar when it is due (see progressRedrawDue).
void showShuffleProgress(int done, int total);

// After the test: the bar ends its line; the summary line is written when the test completed
// (a test that stopped has said why instead).
void finishShuffleProgress(bool completed, int total);

} // namespace zelvora
