/*
 * Reads a partial's text line by line out of fixed chunks and turns its words into checked numbers
 * and bytes. nextLine leaves the current line in in.line, takeWord cuts words off a view of it,
 * and the parsers below convert each word and refuse what does not fit. The keyed readers join
 * these steps for lines that start with a known word. On a refusal the functions given the
 * LineReader record one fault with the line's number through failAt and return false, which
 * callers pass straight up. Words are views of the current line and must be used before the next
 * one is read.
 */
#include "scatter/detail/partial_lines.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/content_digest.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

namespace {

// Overwrites the whole chunk, so nextLine must first have copied an unfinished line into
// in.carried.
bool refill(LineReader& in) {
    in.at = 0;
    in.end = std::fread(in.chunk.data(), 1, in.chunk.size(), in.file);
    return in.end > 0;
}

// The piece of the line in the chunk, up to its line feed or the chunk's end; false when the line
// is longer than it may be or holds a NUL byte, which no partial has (a file of NUL bytes is
// refused at its first chunk, not read as one line).
bool takePiece(LineReader& in, const char* from, std::size_t length) {
    // Checked before the piece is appended, so in.carried never grows beyond lineMax.
    if (in.carried.size() + length > in.lineMax) return failAt(in, "a line longer than a partial's lines are");
    if (std::memchr(from, '\0', length) != nullptr) return failAt(in, "a NUL byte: this is no text file");
    return true;
}

} // namespace

// Returns false in every case, so that a caller can write "return failAt(...)" or "test ||
// failAt(...)".
bool failAt(LineReader& in, const char* what) {
    in.fault = failureCutAt(PARTIAL_FAULT_MAX, EXIT_BAD_INPUT, "line %lld: %s", in.number, what);
    return false;
}

bool nextLine(LineReader& in) {
    ++in.number;
    in.carried.clear();
    for (;;) {
        if (in.at == in.end && !refill(in)) {
            if (in.carried.empty()) return failAt(in, "the file ends before its last line (end)");
            return failAt(in, "the file ends inside a line");
        }
        const char* const from = in.chunk.data() + in.at;
        const char* const feed = static_cast<const char*>(std::memchr(from, '\n', in.end - in.at));
        const std::size_t length = feed != nullptr ? static_cast<std::size_t>(feed - from) : in.end - in.at;
        if (!takePiece(in, from, length)) return false;
        in.at += length + (feed != nullptr ? 1 : 0);
        // A line that lies whole in one chunk is not copied: in.line points into the chunk. Only a
        // line cut by a chunk's end is gathered in in.carried.
        if (feed != nullptr && in.carried.empty()) {
            in.line = std::string_view(from, length);
            break;
        }
        in.carried.append(from, length);
        if (feed != nullptr) {
            in.line = in.carried;
            break;
        }
    }
    if (!in.line.empty() && in.line.back() == '\r')
        return failAt(in, "the line ends in a carriage return (CR): the file has CRLF line ends, a partial has LF only");
    // The line feed was cut off, so it is added back: without it the lines "ab", "c" and "a", "bc"
    // would give the same digest.
    if (in.inHeader) {
        in.headerDigest = digestBytes(in.headerDigest, in.line.data(), in.line.size());
        in.headerDigest = digestBytes(in.headerDigest, "\n", 1);
    }
    return true;
}

// May refill the chunk, after which an in.line that pointed into it is no longer valid.
bool moreAfterLine(LineReader& in) { return in.at < in.end || refill(in); }

// A negative fileBytes means there is no size to compare with, and any count passes. The product
// is a double, so a large count cannot overflow.
bool linesFitFile(const LineReader& in, double count, double bytesEach) {
    return in.fileBytes < 0 || count * bytesEach <= static_cast<double>(in.fileBytes);
}

// Without a separator the whole rest is the word. From an empty rest comes an empty word, which
// the number parsers refuse, so missing fields are noticed there.
std::string_view takeWord(std::string_view& rest, char separator) {
    const std::size_t end = rest.find(separator);
    const std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return word;
}

bool parseLong(std::string_view word, long long& value) {
    // 20 characters hold the longest value, "-9223372036854775808". The copy is needed because
    // strtoll wants a terminated string.
    if (word.empty() || word.size() > 20) return false;
    char text[24];
    word.copy(text, word.size());
    text[word.size()] = '\0';
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end == text + word.size();
}

bool parseInt(std::string_view word, int& value, int least) {
    long long wide = 0;
    if (!parseLong(word, wide) || wide < least || wide > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(wide);
    return true;
}

bool parseDouble(std::string_view word, double& value) {
    if (word == "nan") {
        value = UNDEFINED;
        return true;
    }
    if (word.empty() || word.size() > 40) return false;
    char text[48];
    word.copy(text, word.size());
    text[word.size()] = '\0';
    char* end = nullptr;
    value = std::strtod(text, &end);
    // An overflow in strtod gives infinity, refused here along with spellings of infinity or NaN
    // other than the exact "nan".
    return end == text + word.size() && std::isfinite(value) && std::fabs(value) <= PARTIAL_VALUE_MAX;
}

bool parseFloat(std::string_view word, float& value) {
    double wide = 0;
    if (!parseDouble(word, wide)) return false;
    value = static_cast<float>(wide);
    return true;
}

bool parseMaximum(std::string_view word, float& value) {
    return parseFloat(word, value) && !std::isnan(value) && value >= -1.0f;
}

namespace {

int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

} // namespace

bool keyedLine(LineReader& in, const char* key, std::string_view& rest) {
    if (!nextLine(in)) return false;
    rest = in.line;
    if (takeWord(rest, ' ') != key) {
        char what[96];
        std::snprintf(what, sizeof what, "\"%s\" expected", key);
        return failAt(in, what);
    }
    return true;
}

bool keyedInts(LineReader& in, const char* key, int* values, int count, int least) {
    std::string_view rest;
    if (!keyedLine(in, key, rest)) return false;
    for (int v = 0; v < count; ++v)
        if (!parseInt(takeWord(rest, ' '), values[v], least)) return failAt(in, "a whole number expected");
    return rest.empty() || failAt(in, "more words than the line holds");
}

bool parseBytes(LineReader& in, std::string_view rest, std::string& bytes) {
    int length = 0;
    if (!parseInt(takeWord(rest, ' '), length, 0)) return failAt(in, "a length expected");
    const std::string_view hex = rest;
    // The length is compared with the digits present before the string is sized, so a false length
    // reserves nothing. "2 4869" gives the two bytes "Hi".
    if (hex.size() != 2 * static_cast<std::size_t>(length)) return failAt(in, "the bytes are not as many as said");
    bytes.assign(static_cast<std::size_t>(length), '\0');
    for (int at = 0; at < length; ++at) {
        const int high = hexValue(hex[2 * static_cast<std::size_t>(at)]);
        const int low = hexValue(hex[2 * static_cast<std::size_t>(at) + 1]);
        if (high < 0 || low < 0) return failAt(in, "a byte in hexadecimal expected");
        bytes[static_cast<std::size_t>(at)] = static_cast<char>(high * 16 + low);
    }
    return true;
}

bool keyedBytes(LineReader& in, const char* key, std::string& bytes) {
    std::string_view rest;
    return keyedLine(in, key, rest) && parseBytes(in, rest, bytes);
}

bool sectionLine(LineReader& in, const char* name, int expected) {
    std::string_view rest;
    if (!keyedLine(in, name, rest)) return false;
    int count = 0;
    if (!parseInt(rest, count, 0)) return failAt(in, "a count expected");
    return count == expected || failAt(in, "the section's count is not the one expected");
}

} // namespace zelvora
