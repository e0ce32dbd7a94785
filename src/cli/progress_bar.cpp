/*
 * Turns shuffle counts and elapsed seconds into the progress texts, and decides when the next one
 * is due. It reads no clock and prints nothing: the caller passes the times in and remembers when
 * it last drew or wrote. The formatters fill the caller's buffer and return the length that
 * fitted.
 */
#include "cli/progress_bar.hpp"

#include <cmath>
#include <cstdio>

namespace zelvora {

namespace {

// Minutes and seconds, the minutes padded so that the line keeps its length as they fall.
struct ClockText {
    char text[24];
};

// 75.4 seconds become " 1:15". The negated comparison also catches NaN, and the -1 that timeLeft
// returns for an unknown time ends here as " -:--".
ClockText clockText(double seconds) {
    ClockText clock{};
    if (!(seconds >= 0) || seconds > 359999) {
        std::snprintf(clock.text, sizeof clock.text, "%s", " -:--");
        return clock;
    }
    // Rounded before it is split, so that 59.6 gives " 1:00" and not 60 in the seconds.
    long whole = std::lround(seconds);
    std::snprintf(clock.text, sizeof clock.text, "%2ld:%02ld", whole / 60, whole % 60);
    return clock;
}

// The clock without the padding that keeps the bar's length.
const char* unpadded(const ClockText& clock) {
    // The result points into the caller's clock, which must outlive its use.
    const char* text = clock.text;
    while (*text == ' ') ++text;
    return text;
}

// snprintf returns the length the whole text needed, not what it wrote: 120 with a capacity of 96
// becomes 95, the NUL taking the last byte.
int clampedLength(int written, std::size_t capacity) {
    if (written < 0) return 0;
    return static_cast<std::size_t>(written) < capacity ? written : static_cast<int>(capacity) - 1;
}

// The rate so far is the best guess of the rate to come: the shuffles all take about as long.
double timeLeft(int done, int total, double elapsedSeconds) {
    // 25 of 100 done in 10 s leaves 10 * 75 / 25 = 30 s. Before the first shuffle there is no
    // rate, hence -1.
    return done > 0 ? elapsedSeconds * (total - done) / done : -1;
}

} // namespace

int formatProgressBar(char* line, std::size_t capacity, int done, int total, double elapsedSeconds) {
    // 37 of 100 fills 740 / 100 = 7 of the 20 cells. The product needs 64 bits, as a billion
    // shuffles times 20 overflows an int.
    int filled = total > 0 ? static_cast<int>(static_cast<long long>(done) * PROGRESS_BAR_WIDTH / total) : 0;
    if (filled > PROGRESS_BAR_WIDTH) filled = PROGRESS_BAR_WIDTH;
    char bar[PROGRESS_BAR_WIDTH + 1];
    for (int b = 0; b < PROGRESS_BAR_WIDTH; ++b) bar[b] = b < filled ? '#' : '.';
    bar[PROGRESS_BAR_WIDTH] = '\0';

    double left = timeLeft(done, total, elapsedSeconds);
    int written = std::snprintf(line, capacity, "zelvora: shuffles %5d/%d [%s] %s elapsed, %s left", done, total,
                                bar, clockText(elapsedSeconds).text, clockText(left).text);
    return clampedLength(written, capacity);
}

int formatProgressSummary(char* line, std::size_t capacity, int total, double elapsedSeconds) {
    int written = std::snprintf(line, capacity, "permutation test: %d shuffles in %.1f s", total,
                                elapsedSeconds);
    return clampedLength(written, capacity);
}

int formatProgressNote(char* line, std::size_t capacity, int done, int total, double elapsedSeconds) {
    const ClockText elapsed = clockText(elapsedSeconds);
    const ClockText left = clockText(timeLeft(done, total, elapsedSeconds));
    int written = std::snprintf(line, capacity, "shuffles %d/%d, %s elapsed, %s left", done, total, unpadded(elapsed),
                                unpadded(left));
    return clampedLength(written, capacity);
}

bool progressNoteDue(double lastNoteSeconds, int lastNoteDone, double nowSeconds, int done, int total) {
    if (done >= total) return false;
    // Of 1000 shuffles, 100 since the last note are enough: 100 * 10 >= 1000.
    const bool tenthDone = static_cast<long long>(done - lastNoteDone) * PROGRESS_NOTES_PER_RUN >= total;
    return tenthDone && nowSeconds - lastNoteSeconds >= PROGRESS_NOTE_SECONDS;
}

bool progressRedrawDue(double lastDrawSeconds, double nowSeconds, int done, int total) {
    return done >= total || nowSeconds - lastDrawSeconds >= PROGRESS_REDRAW_SECONDS;
}

} // namespace zelvora
