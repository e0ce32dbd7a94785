#include "base/text_scan.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zelvora {

// The reader takes every byte of the input and of the console through here, on one thread:
// no stream lock is needed.
static int nextByte(std::FILE* in) { return getc_unlocked(in); }

// A byte from getc, or EOF, which is no white space.
static bool isBlankOrEnd(int ch) { return ch != EOF && IS_BLANK[static_cast<unsigned char>(ch)]; }

// Moves the place past byte ch (EOF moves nothing).
static void passByte(int ch, TextPlace& place) {
    if (ch == '\n') {
        ++place.line;
        place.lineStarted = false;
    } else if (ch != EOF) {
        place.lineStarted = true;
    }
}

// Skips white space and reads one word, handing each byte to keep(byte, at), where `at` is
// the word's length before it. The length stops one past `capacity` (the word is too long
// either way, and an int would overflow at 2^31 bytes); the reading goes on to the word's
// end. A NUL ends the word at once: no text holds one, and a device of NULs has no end.
template <typename Keep>
static WordRead scanWord(std::FILE* in, int capacity, TextPlace& place, Keep keep) {
    WordRead word{-1, false, 0};
    int ch = nextByte(in);
    while (isBlankOrEnd(ch)) {
        passByte(ch, place);
        ch = nextByte(in);
    }
    if (ch == EOF) {
        word.line = lastLine(place);
        return word;
    }
    place.lineStarted = true;
    word.line = place.line;
    word.length = 0;
    while (ch != EOF && !isBlankOrEnd(ch)) {
        if (ch == '\0') {
            word.hasNul = true;
            return word;
        }
        keep(static_cast<char>(ch), word.length);
        if (word.length <= capacity) ++word.length;
        ch = nextByte(in);
    }
    passByte(ch, place); // the white space that ended the word
    return word;
}

WordRead readWord(std::FILE* in, char* buffer, int capacity, TextPlace& place) {
    WordRead word = scanWord(in, capacity, place, [buffer, capacity](char byte, int at) {
        if (at < capacity) buffer[at] = byte;
    });
    buffer[word.length < 0 ? 0 : word.length < capacity ? word.length : capacity] = '\0';
    return word;
}

namespace {

// A "%i" word without the leading zeros that cannot change its value, so that a number
// padded with any number of zeros is judged by its value, not its length. Zeros are kept
// up to one after "0x" and two otherwise: "00x1" must stay the non-number it is.
struct SignificantDigits {
    char* text;
    int capacity;
    int length = 0;
    int signLength = 0;  // 1 after a leading sign
    bool hex = false;    // "0x" read: the digits proper start after it
    int zeros = 0;       // leading zeros of the digits proper kept so far
    bool nonZero = false;
    bool overlong = false;

    void add(char byte) {
        if (length == 0 && (byte == '+' || byte == '-')) {
            signLength = 1;
        } else if (!hex && (byte == 'x' || byte == 'X') && length == signLength + 1 && text[signLength] == '0') {
            hex = true;
            zeros = 0;
        } else if (byte == '0' && !nonZero) {
            if (zeros == (hex ? 1 : 2)) return;
            ++zeros;
        } else {
            nonZero = true;
        }
        if (length == capacity) overlong = true;
        else text[length++] = byte;
    }
};

} // namespace

NumberWord readNumberWord(std::FILE* in, TextPlace& place) {
    NumberWord number{};
    constexpr int SHOWN = static_cast<int>(sizeof number.shown) - 1;
    SignificantDigits digits{number.digits, static_cast<int>(sizeof number.digits) - 1};
    number.word = scanWord(in, SHOWN, place, [&](char byte, int at) {
        if (at < SHOWN) number.shown[at] = byte;
        digits.add(byte);
    });
    // Digits that outgrow their buffer make no int: nothing is left to parse.
    if (digits.overlong) number.digits[0] = '\0';
    return number;
}

bool parseInteger(const char* text, int& value) {
    // strtol with base 0 reads exactly the "%i" forms; it must use up the whole word.
    if (text[0] == '\0' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 0);
    if (*end != '\0' || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

TitleRead readTitleLine(std::FILE* in, std::array<char, TITLE_MAX + 1>& title, TextPlace& place) {
    TitleRead result{false, false};
    int stored = 0;
    for (;;) {
        int ch = nextByte(in);
        if (ch == EOF) break;
        place.lineStarted = true;
        if (ch == '\r') {
            int next = nextByte(in);
            if (next == '\n') ch = '\n';
            else if (next != EOF) std::ungetc(next, in);
        }
        if (ch == '\n') {
            // A full title leaves its line feed to the white space before the first number.
            if (stored < TITLE_MAX) title[stored++] = '\n';
            passByte(ch, place);
            break;
        }
        // A NUL makes the file no text: the reading stops, or a device of NULs would never end.
        if (ch == '\0') {
            result.hasNul = true;
            break;
        }
        if (stored == TITLE_MAX) {
            result.overlong = true;
            while (ch != EOF && ch != '\n' && ch != '\0') ch = nextByte(in);
            result.hasNul = ch == '\0';
            passByte(ch, place);
            break;
        }
        title[stored++] = static_cast<char>(ch);
    }
    title[stored] = '\0';
    return result;
}

} // namespace zelvora
