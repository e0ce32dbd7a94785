// The permutation test's progress as the command line shows it: the text of a bar redrawn in
// place on a terminal, the one line left when standard error is not one, and how often to redraw.
#pragma once

#include <cstddef>

namespace zelvora {

// Ten redraws a second look continuous and cost nothing next to a shuffle.
inline constexpr double PROGRESS_REDRAW_SECONDS = 0.1;

inline constexpr int PROGRESS_BAR_WIDTH = 20;

// Longest line either formatter writes, its NUL included (a few hours' worth of digits to spare).
inline constexpr std::size_t PROGRESS_LINE_MAX = 96;

// The bar after `done` of `total` shuffles and `elapsedSeconds`, with an estimate of the time left:
// the whole line, the program's name first, without a line feed. Returns the length written (the line is cut to fit `capacity`).
int formatProgressBar(char* line, std::size_t capacity, int done, int total, double elapsedSeconds);

// The single message written at the end when the bar is not drawn (without the program's name
// and the line feed, which the console adds).
int formatProgressSummary(char* line, std::size_t capacity, int total, double elapsedSeconds);

// Off a terminal a run of minutes says now and then how far it is: a line once both a tenth of
// the shuffles and half a minute have passed since the last (whichever is rarer), so a short run
// writes none and a long one about nine.
inline constexpr int PROGRESS_NOTES_PER_RUN = 10;
inline constexpr double PROGRESS_NOTE_SECONDS = 30;

// Such a line: shuffles done, elapsed and time left (without the program's name and the line
// feed, which the console adds). Returns the length written.
int formatProgressNote(char* line, std::size_t capacity, int done, int total, double elapsedSeconds);

// Whether a line is due at `nowSeconds` after `done` shuffles, the last one written at
// `lastNoteSeconds` after `lastNoteDone` (0 and 0 before the first). Never for the last
// shuffle: the summary line says the end.
bool progressNoteDue(double lastNoteSeconds, int lastNoteDone, double nowSeconds, int done, int total);

// Whether the bar last drawn at `lastDrawSeconds` is due again at `nowSeconds`: at most every
// PROGRESS_REDRAW_SECONDS, and always for the last shuffle so that the bar ends full.
bool progressRedrawDue(double lastDrawSeconds, double nowSeconds, int done, int total);

} // namespace zelvora
