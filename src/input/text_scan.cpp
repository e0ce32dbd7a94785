#include "input/text_scan.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zelvora {

// A byte from getc, or EOF, which is no white space.
static bool isBlankOrEnd(int c) { return c != EOF && isBlank(static_cast<char>(c)); }

WordRead readWord(std::FILE* in, char* buffer, int capacity) {
    WordRead word{-1, false};
    int c = std::getc(in);
    while (isBlankOrEnd(c)) c = std::getc(in);
    buffer[0] = '\0';
    if (c == EOF) return word;
    word.length = 0;
    while (c != EOF && !isBlankOrEnd(c)) {
        if (c == '\0') word.hasNul = true;
        if (word.length < capacity) buffer[word.length] = static_cast<char>(c);
        ++word.length;
        c = std::getc(in);
    }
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

TitleRead readTitleLine(std::FILE* in, std::array<char, TITLE_MAX + 1>& title) {
    TitleRead result{false, false};
    int stored = 0;
    for (;;) {
        int c = std::getc(in);
        if (c == EOF) break;
        if (c == '\r') {
            int next = std::getc(in);
            if (next == '\n') c = '\n';
            else if (next != EOF) std::ungetc(next, in);
        }
        if (c == '\n') {
            // A full title leaves its line feed to the white space before the first number.
            if (stored < TITLE_MAX) title[stored++] = '\n';
            break;
        }
        if (stored == TITLE_MAX) {
            result.overlong = true;
            while (c != EOF && c != '\n') c = std::getc(in);
            break;
        }
        if (c == '\0') result.hasNul = true;
        title[stored++] = static_cast<char>(c);
    }
    title[stored] = '\0';
    return result;
}

} // namespace zelvora
