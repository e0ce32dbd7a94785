// The lines of a partial and the words on them, as its reader takes them: each line checked to be
// text of this format (line feeds only, no NUL byte, no longer than the line may be) and each
// number to be one a part writes, every fault given with the number of its line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "scatter/partial_format.hpp"

namespace zelvora {

// No statistic a part computes comes near this magnitude (theta is refused where its denominator
// is within rounding of 0), so a larger value, or one past single precision, is a forged one.
inline constexpr double PARTIAL_VALUE_MAX = 1e30;
// A part's test runs for less than a century.
inline constexpr long long PARTIAL_SECONDS_MAX = 100LL * 366 * 24 * 3600;
// The longest line before the site rows, whose length the populations set: the header's lines
// are short and its names are at most a few hundred bytes; only the preamble may be longer.
inline constexpr std::size_t PARTIAL_LINE_MAX = 1 << 16;

struct LineReader {
    LineReader(std::FILE* from, PartialFault& faultOut) : file(from), fault(faultOut) {}
    std::FILE* file;
    PartialFault& fault;
    long long fileBytes = -1;        // the file's size when it is known (a regular file), else -1
    std::vector<char> chunk = std::vector<char>(1 << 16);
    std::size_t at = 0, end = 0;     // what is left of the chunk read last
    std::string carried;             // a line read over more than one chunk
    std::string_view line;           // the last line read, without its line feed
    long long number = 0;            // its number, from 1
    std::size_t lineMax = PARTIAL_LINE_MAX;
    std::uint64_t headerDigest = 0;  // of the lines read while inHeader
    bool inHeader = true;
};

// Sets the fault to "line L: what"; false, to be returned.
bool failAt(LineReader& in, const char* what);

// Reads the next line; false, with the fault, at the end of the file, on a line longer than
// in.lineMax, or on a line that holds a NUL byte or ends in a carriage return.
bool nextLine(LineReader& in);

// Whether anything follows the last line read.
bool moreAfterLine(LineReader& in);

// Whether `count` lines of at least `bytesEach` bytes fit in the file (always, when its size is
// not known): a count is checked so before anything is sized to it.
bool linesFitFile(const LineReader& in, double count, double bytesEach);

// The next word of `rest` up to `separator`, taken off it.
std::string_view takeWord(std::string_view& rest, char separator);

bool parseLong(std::string_view word, long long& value);
bool parseInt(std::string_view word, int& value, int least);
// A statistic: "nan" (undefined) or a finite value of magnitude at most PARTIAL_VALUE_MAX.
bool parseFloat(std::string_view word, float& value);
bool parseDouble(std::string_view word, double& value);
// A shuffle's largest value: a statistic, defined, and -1 at least (what it starts from).
bool parseMaximum(std::string_view word, float& value);

// A line "KEY" followed by the words after it.
bool keyedLine(LineReader& in, const char* key, std::string_view& rest);
bool keyedInts(LineReader& in, const char* key, int* values, int count, int least);
// "LENGTH HEX" after the words already taken from `rest`.
bool parseBytes(LineReader& in, std::string_view rest, std::string& bytes);
bool keyedBytes(LineReader& in, const char* key, std::string& bytes);
// A section's first line, "NAME COUNT", of the count expected.
bool sectionLine(LineReader& in, const char* name, int expected);

} // namespace zelvora
