/*
 * Shows the progress of a shuffle test through one ProgressState, which startShuffleProgress sets
 * up before the other calls use it. Each report of finished shuffles is timed against the start
 * and passed to showShuffleProgressAt, which writes only when a redraw or a note is due.
 * finishShuffleProgress ends the display and switches it off.
 */
#include "cli/progress_display.hpp"

#include <chrono>

#include "cli/progress_bar.hpp"
#include "base/console.hpp"

namespace zelvora {

namespace {

double secondsSinceStart(const ProgressState& progress) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
}

void drawBar(ProgressState& progress, int done, int total, double elapsedSeconds) {
    char line[PROGRESS_LINE_MAX];
    formatProgressBar(line, sizeof line, done, total, elapsedSeconds);
    drawProgressLine(line);
    // Kept in seconds since the start, the same scale as the nowSeconds that progressRedrawDue
    // compares it with.
    progress.lastDrawSeconds = elapsedSeconds;
}

} // namespace

ProgressStyle progressStyleFor(bool quiet, bool stderrIsTerminal) {
    if (quiet) return ProgressStyle::None;
    return stderrIsTerminal ? ProgressStyle::Bar : ProgressStyle::Summary;
}

void startShuffleProgress(ProgressState& progress, ProgressStyle style, int total) {
    progress.style = style;
    progress.start = std::chrono::steady_clock::now();
    progress.lastDrawSeconds = 0;
    progress.lastNoteSeconds = 0;
    progress.lastNoteDone = 0;
    if (style == ProgressStyle::Bar) drawBar(progress, 0, total, 0);
}

void showShuffleProgress(int done, int total, void* context) {
    ProgressState& progress = *static_cast<ProgressState*>(context);
    // A quiet run returns before the clock is read.
    if (progress.style == ProgressStyle::None) return;
    showShuffleProgressAt(progress, done, total, secondsSinceStart(progress));
}

void showShuffleProgressAt(ProgressState& progress, int done, int total, double nowSeconds) {
    if (progress.style == ProgressStyle::Bar) {
        if (progressRedrawDue(progress.lastDrawSeconds, nowSeconds, done, total)) drawBar(progress, done, total, nowSeconds);
    } else if (progress.style == ProgressStyle::Summary &&
               progressNoteDue(progress.lastNoteSeconds, progress.lastNoteDone, nowSeconds, done, total)) {
        char line[PROGRESS_LINE_MAX];
        formatProgressNote(line, sizeof line, done, total, nowSeconds);
        // Notes carry the label only up to its first colon: "pairwise test: 190 pairs" begins them
        // with "pairwise test: ". A label without a colon is used whole.
        if (progress.label.empty()) consoleMessage("%s", line);
        else consoleMessage("%s: %s", progress.label.substr(0, progress.label.find(':')).c_str(), line);
        // Both marks move together, because the next note is measured from this one in time and in
        // shuffles.
        progress.lastNoteSeconds = nowSeconds;
        progress.lastNoteDone = done;
    }
}

void finishShuffleProgress(ProgressState& progress, bool completed, int total) {
    // The bar's line is ended even when the test stopped early.
    if (progress.style == ProgressStyle::Bar) {
        endProgressLine();
    } else if (progress.style == ProgressStyle::Summary && completed) {
        char line[PROGRESS_LINE_MAX];
        formatProgressSummary(line, sizeof line, total, secondsSinceStart(progress));
        // A labelled test gives its whole label and the time instead of the formatted summary.
        if (progress.label.empty()) consoleMessage("%s", line);
        else consoleMessage("%s in %.1f s", progress.label.c_str(), secondsSinceStart(progress));
    }
    // With the style back at None, a late progress call or a second finish writes nothing.
    progress.style = ProgressStyle::None;
}

} // namespace zelvora
