// Small helpers for the plain-text files the importer reads beside the VCF.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zelvora {

// A spreadsheet saving "UTF-8 text" puts a byte-order mark before the first line; it is no part
// of the first name there. Removes it from `firstLine`; true when there was one.
bool dropByteOrderMark(std::string& firstLine);

// `text` as a message may show it: a byte that is not printable becomes \xNN, as in every
// message of the program, so that a name read from a file cannot hide a byte or move the cursor.
std::string shownText(const std::string& text);

// A name as a message quotes it: at most its first QUOTED_MAX bytes, cut before a UTF-8 letter
// rather than inside it, and "..." where it was cut, so that a line of megabytes stays one line.
inline constexpr std::size_t QUOTED_MAX = 24;
std::string quotedName(const std::string& name);

// The first control byte of `line` other than those in `allowed` (a NUL, an escape), or -1.
// A map or targets file holding one is no text, or hides a difference between two names.
int firstControlByte(const std::string& line, const char* allowed);

// No line of a map or targets file is near this long; a longer one is a file of another kind, or
// an endless one such as /dev/zero, which is refused before it fills the memory.
inline constexpr std::size_t LINE_BYTES_MAX = std::size_t{1} << 20;

enum class LineRead { Line, End, TooLong, Failed };

// The lines of a file read in blocks from `readBlock` (which returns the bytes read, 0 at the
// end, below 0 on a failure), with LF or CR LF line ends; a last line without LF counts, and
// keeps a CR it ends in, as htslib reads it.
struct BoundedLines {
    std::function<long long(char*, std::size_t)> readBlock;
    std::vector<char> block = std::vector<char>(std::size_t{1} << 16);
    std::size_t start = 0;
    std::size_t end = 0;
    bool atEnd = false;
    LineRead next(std::string& line);
};

} // namespace zelvora
