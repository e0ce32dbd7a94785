/*
 * Shows how far the reading of a file has come, as text on the console. startReadProgress picks
 * the style, starts the clock and hands the reader showRead with the display as its context;
 * showRead thins the calls by time and shows what readProgressText builds. finishReadProgress ends
 * a drawn line. The hook keeps only a bare pointer, so the ReadDisplay must outlive the reading.
 */
#include "cli/read_progress.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "cli/progress_bar.hpp"
#include "base/console.hpp"
#include "vcf/text_lines.hpp"

namespace zelvora {

namespace {

// Off a terminal, as the permutation test's notes: a run of seconds writes none.
constexpr double READ_NOTE_SECONDS = 30;

void showRead(long long recordsRead, const char* contig, long long position, void* context) {
    ReadDisplay& display = *static_cast<ReadDisplay*>(context);
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - display.start).count();
    const double every = display.style == ProgressStyle::Bar ? PROGRESS_REDRAW_SECONDS : READ_NOTE_SECONDS;
    // On a terminal the first line comes at once (after the first records), then at most ten a second.
    const bool first = display.lastShownSeconds < 0;
    // Notes count their first wait from 0: a call at 12 s returns, one at 31 s writes, and the
    // next is due at 61 s.
    if (!(first && display.style == ProgressStyle::Bar) && now - (first ? 0 : display.lastShownSeconds) < every) return;
    display.lastShownSeconds = now;
    const std::string text = readProgressText(display, recordsRead, shownText(contig).c_str(), position, now);
    if (display.style == ProgressStyle::Bar) drawProgressLine(("zelvora: " + text).c_str());
    else consoleMessage("%s", text.c_str());
}

} // namespace

ReadProgress startReadProgress(ReadDisplay& display, const std::string& path, bool quiet) {
    display.style = progressStyleFor(quiet, isatty(fileno(stderr)) != 0);
    display.start = std::chrono::steady_clock::now();
    // Negative marks that nothing has been shown yet.
    display.lastShownSeconds = -1;
    display.fileName = shownText(path);
    if (display.style == ProgressStyle::None) return {};
    return ReadProgress{showRead, &display};
}

std::string readProgressText(const ReadDisplay& display, long long recordsRead, const char* contig, long long position,
                             double elapsedSeconds) {
    // Minutes are not folded into hours: 125.4 s shows as 2:05, 3700 s as 61:40.
    const long whole = std::lround(elapsedSeconds);
    char text[160];
    std::snprintf(text, sizeof text, "%lld records, at %.40s:%lld, %ld:%02ld elapsed", recordsRead, contig, position,
                  whole / 60, whole % 60);
    return "reading " + display.fileName + ": " + text;
}

void finishReadProgress(ReadDisplay& display) {
    if (display.style == ProgressStyle::Bar) endProgressLine();
    // A second call then ends no line twice.
    display.style = ProgressStyle::None;
}

} // namespace zelvora
