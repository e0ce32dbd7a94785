#include "cli/progress_display.hpp"

#include <chrono>

#include "cli/progress_bar.hpp"
#include "input/console.hpp"

namespace zelvora {

namespace {

struct ProgressState {
    ProgressStyle style = ProgressStyle::None;
    std::chrono::steady_clock::time_point start;
    double lastDrawSeconds = 0;
};

ProgressState progress;

double secondsSinceStart() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
}

void drawBar(int done, int total, double elapsedSeconds) {
    char line[PROGRESS_LINE_MAX];
    formatProgressBar(line, sizeof line, done, total, elapsedSeconds);
    drawProgressLine(line);
    progress.lastDrawSeconds = elapsedSeconds;
}

} // namespace

ProgressStyle progressStyleFor(bool quiet, bool stderrIsTerminal) {
    if (quiet) return ProgressStyle::None;
    return stderrIsTerminal ? ProgressStyle::Bar : ProgressStyle::Summary;
}

void startShuffleProgress(ProgressStyle style, int total) {
    progress.style = style;
    progress.start = std::chrono::steady_clock::now();
    if (style == ProgressStyle::Bar) drawBar(0, total, 0);
}

void showShuffleProgress(int done, int total) {
    if (progress.style != ProgressStyle::Bar) return;
    double now = secondsSinceStart();
    if (progressRedrawDue(progress.lastDrawSeconds, now, done, total)) drawBar(done, total, now);
}

void finishShuffleProgress(bool completed, int total) {
    if (progress.style == ProgressStyle::Bar) {
        endProgressLine();
    } else if (progress.style == ProgressStyle::Summary && completed) {
        char line[PROGRESS_LINE_MAX];
        formatProgressSummary(line, sizeof line, total, secondsSinceStart());
        consoleMessage("%s", line);
    }
    progress.style = ProgressStyle::None;
}

} // namespace zelvora
