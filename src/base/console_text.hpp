// Text from the input file or the console answers, made safe to show on a terminal: a byte
// that is not printable (a control byte such as ESC, or a byte outside a printable UTF-8
// character) is shown as \xNN, so that no input can move the cursor, retitle the window or
// send the terminal a command. The report keeps the bytes as they are.
#pragma once

#include <cstddef>

namespace zelvora {

// Space, letters, digits and punctuation of ASCII.
inline bool isPrintableAscii(char c) { return c >= ' ' && c <= '~'; }

// Bytes needed for the shown form of any text of `n` bytes, its terminator included.
constexpr std::size_t shownSize(std::size_t n) { return 4 * n + 1; }

// Writes the shown form of `text` into `out`, which holds `size` bytes (cut to fit); returns `out`.
const char* showOnConsole(const char* text, char* out, std::size_t size);

} // namespace zelvora
