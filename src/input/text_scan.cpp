#include "input/text_scan.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zelvora {

// A byte from getc, or EOF, which is no white space.
static bool isBlankOrEnd(int ch) { return ch != EOF && isBlank(static_cast<char>(ch)); }

// Moves the place past byte ch (EOF moves nothing).
static void passByte(int ch, TextPlace& place) {
    if (ch == '\n') {
        ++place.line;
        place.lineStarted = false;
    } else if (ch != EOF) {
        place.lineStarted = true;
    }
}

WordRead readWord(std::FILE* in, char* buffer, int capacity, TextPlace& place) {
    WordRead word{-1, false, 0};
    int ch = std::getc(in);
    while (isBlankOrEnd(ch)) {
        passByte(ch, place);
        ch = std::getc(in);
    }
    buffer[0] = '\0';
    if (ch == EOF) {
        word.line = lastLine(place);
        return word;
    }
    place.lineStarted = true;
    word.line = place.line;
    word.length = 0;
    while (ch != EOF && !isBlankOrEnd(ch)) {
        if (ch == '\0') word.hasNul = true;
        if (word.length < capacity) buffer[word.length] = static_cast<char>(ch);
        ++word.length;
        ch = std::getc(in);
    }
    passByte(ch, place); // the white space that ended the word
    buffer[word.length < capacity ? word.length : capacity] = '\0';
    return word;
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
        int ch = std::getc(in);
        if (ch == EOF) break;
        place.lineStarted = true;
        if (ch == '\r') {
            int next = std::getc(in);
            if (next == '\n') ch = '\n';
            else if (next != EOF) std::ungetc(next, in);
        }
        if (ch == '\n') {
            // A full title leaves its line feed to the white space before the first number.
            if (stored < TITLE_MAX) title[stored++] = '\n';
            passByte(ch, place);
            break;
        }
        if (stored == TITLE_MAX) {
            result.overlong = true;
            while (ch != EOF && ch != '\n') ch = std::getc(in);
            passByte(ch, place);
            break;
        }
        if (ch == '\0') result.hasNul = true;
        title[stored++] = static_cast<char>(ch);
    }
    title[stored] = '\0';
    return result;
}

} // namespace zelvora
