// Byte-level scanning of the input format: the title line, white-space
// delimited words, and whole numbers in C's "%i" syntax.
#pragma once

#include <array>
#include <cstdio>

#include "base/run_data.hpp"

namespace zelvora {

// The white space that separates words and numbers: what "%s" and "%f" skip.
inline constexpr std::array<bool, 256> IS_BLANK = [] {
    std::array<bool, 256> table{};
    for (unsigned char ch : {' ', '\t', '\n', '\v', '\f', '\r'}) table[ch] = true;
    return table;
}();

inline bool isBlank(char ch) { return IS_BLANK[static_cast<unsigned char>(ch)]; }

// Where a reader stands in its file, so that a message can name the line: the line of the next
// byte, counted from 1, and whether a byte of that line has been read (a last line without a
// line feed is a line all the same).
struct TextPlace {
    long long line = 1;
    bool lineStarted = false;
};

// The last line read so far: 0 when nothing was.
inline long long lastLine(const TextPlace& place) { return place.lineStarted ? place.line : place.line - 1; }

struct WordRead {
    int length;     // length of the word, or capacity + 1 for any longer one; -1 when the file ended before any word
    bool hasNul;    // a NUL byte inside the word: the file is not text, and the read stopped there
    long long line; // the line the word stands on; at the end of the file, the file's last line
};

// Skips white space, then reads one word, keeping at most `capacity` bytes of it
// (terminated) in `buffer`, which holds capacity + 1 bytes. The rest is consumed,
// up to a NUL byte. `place` follows the line feeds read.
WordRead readWord(std::FILE* in, char* buffer, int capacity, TextPlace& place);

// The same where no line is ever named (the console's answers).
inline WordRead readWord(std::FILE* in, char* buffer, int capacity) {
    TextPlace unused;
    return readWord(in, buffer, capacity, unused);
}

// A word that should be a "%i" number: its first bytes as written, for a message, and the
// same word without the leading zeros that cannot change its value, for parseInteger.
struct NumberWord {
    WordRead word;   // length counted up to one past `shown`
    char shown[32];
    char digits[32]; // empty when even the significant digits do not fit: no int is that long
};

NumberWord readNumberWord(std::FILE* in, TextPlace& place);

// A whole word in "%i" syntax (sign, then decimal, 0x-hex or 0-octal digits)
// that fits an int. Partial matches such as "12ab" or "08" are refused.
bool parseInteger(const char* text, int& value);

struct TitleRead {
    bool overlong; // the line went past TITLE_MAX characters; the rest was skipped
    bool hasNul;   // the line holds a NUL byte, where the read stopped
};

// Reads the first line: up to TITLE_MAX - 1 characters are kept with their line
// feed, a line of exactly TITLE_MAX characters without it. A CR before the LF is
// not part of the line.
TitleRead readTitleLine(std::FILE* in, std::array<char, TITLE_MAX + 1>& title, TextPlace& place);

} // namespace zelvora
