// printf's text of the report's conversions, made without the C library's general formatter:
// a report of a genome scan prints millions of "%8.4f" values, and glibc's formatter works out
// each one in multiple precision. Character for character what std::snprintf gives for the same
// format and arguments (the sweep in tests/numeric/fixed_format_test.cpp and
// bench/result_format_sweep.cpp checks it), so the format strings stay the definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zelvora {

// Precision up to which fixedText rounds by itself, in integers; beyond it, for values of
// magnitude FIXED_FAST_LIMIT and up, infinities and NaN it hands the value to the C library.
inline constexpr int FIXED_FAST_PRECISION = 6;
inline constexpr double FIXED_FAST_LIMIT = 1e9;

// Longest text fixedText writes: the largest double's 309 integer digits, a sign, the point,
// the fast precision's decimals, or a width of up to 99.
inline constexpr int FIXED_TEXT_MAX = 320;

// magnitude * 10^precision rounded to an integer as printf rounds its last digit: on the exact
// binary value, a tie to even. magnitude is finite, non-negative and below FIXED_FAST_LIMIT;
// precision is 0 to FIXED_FAST_PRECISION.
std::uint64_t roundedScaled(double magnitude, int precision);

// Writes the characters of printf("%*.*f", width, precision, value) to out (at least
// FIXED_TEXT_MAX characters, no terminator) and returns how many. width is 0 to 99, precision
// 0 to FIXED_FAST_PRECISION.
int fixedText(char* out, double value, int width, int precision);

// std::snprintf(out, room, format, ...) for formats of literal text and the conversions %%, %c,
// %s, %d, %i and %f with an optional width and, for %f, precision (no flags, no length
// modifiers): the same characters, made by fixedText. Returns the length, or -1 when the format
// holds another conversion or the text would not fit in room - 1 characters.
int formatText(char* out, std::size_t room, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Text put together piece by piece: the first `length` characters of `room`, which grows as needed.
struct TextPieces {
    std::vector<char> room;
    std::size_t length = 0;
};

// Appends what std::snprintf would make of format and its arguments, made as formatText makes it
// (by the C library where formatText does not take the format).
void appendText(TextPieces& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// std::fprintf(out, format, ...) the same way: the text made by formatText and written in one
// piece; a format formatText does not take, or a text too long for its room, goes to std::vfprintf.
int printText(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace zelvora
