#include "base/console_text.hpp"

#include <cstdio>

namespace zelvora {

namespace {

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the printable UTF-8 character at `s`, or 0 when the bytes there are not one
// (a lone or over-long sequence, a surrogate, or a C1 control character U+0080 to U+009F).
int printableCharacter(const unsigned char* s) {
    const unsigned char b = s[0];
    if (b >= 0xC2 && b <= 0xDF) return continuation(s[1]) && !(b == 0xC2 && s[1] < 0xA0) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b == 0xED ? 0x9F : 0xBF;
        return s[1] >= low && s[1] <= high && continuation(s[2]) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
        return s[1] >= low && s[1] <= high && continuation(s[2]) && continuation(s[3]) ? 4 : 0;
    }
    return 0;
}

} // namespace

const char* showOnConsole(const char* text, char* out, std::size_t size) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t used = 0;
    while (*s != '\0') {
        if (isPrintableAscii(static_cast<char>(*s))) {
            if (used + 1 >= size) break;
            out[used++] = static_cast<char>(*s++);
            continue;
        }
        const int n = *s < 0x80 ? 0 : printableCharacter(s); // the terminator stops a cut sequence
        if (n > 0) {
            if (used + static_cast<std::size_t>(n) >= size) break;
            for (int k = 0; k < n; ++k) out[used++] = static_cast<char>(*s++);
            continue;
        }
        if (used + 4 >= size) break;
        std::snprintf(out + used, 5, "\\x%02X", static_cast<unsigned>(*s++));
        used += 4;
    }
    if (size > 0) out[used] = '\0';
    return out;
}

} // namespace zelvora
