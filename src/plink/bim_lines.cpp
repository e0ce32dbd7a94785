/*
 * Hands out a text file's lines as views into one growing buffer and cuts them into fields that
 * are views too. openBimLines sets up the state that nextBimLine advances, calling refill whenever
 * the buffer holds no whole line. A refill moves or reallocates the bytes, so a line and its
 * fields hold only until the next nextBimLine call.
 */
#include "plink/detail/bim_lines.hpp"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace zelvora {

namespace {

constexpr std::size_t BIM_BLOCK_BYTES = std::size_t{1} << 20;

// A CR counts as blank, so the last field of a CRLF line comes out without it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Moves the unread rest of the buffer to its start and reads more after it, the buffer grown when
// one line fills it; false with the fault set on a read error.
bool refill(BimLines& lines, ImportFault& fault) {
    std::vector<char>& buffer = lines.buffer;
    const std::size_t rest = lines.end - lines.begin;
    if (lines.begin > 0) std::memmove(buffer.data(), buffer.data() + lines.begin, rest);
    lines.begin = 0;
    lines.end = rest;
    // Without the growth fread would be asked for 0 bytes, and its 0 would pass for the end of the
    // file.
    if (rest == buffer.size()) buffer.resize(buffer.size() * 2);
    const std::size_t nRead = std::fread(buffer.data() + rest, 1, buffer.size() - rest, lines.file.get());
    lines.end += nRead;
    if (nRead == 0) {
        if (std::ferror(lines.file.get()))
            return fail(fault, IMPORT_BAD_INPUT, lines.path + " could not be read: " + std::strerror(errno));
        lines.atEnd = true;
    }
    return true;
}

} // namespace

bool openBimLines(const std::string& path, BimLines& lines, ImportFault& fault) {
    struct stat file {};
    // On Linux fopen opens a directory for reading without complaint, so it is refused here.
    int error = stat(path.c_str(), &file) != 0 ? errno : S_ISDIR(file.st_mode) ? EISDIR : 0;
    if (error == 0) {
        lines.file.reset(std::fopen(path.c_str(), "rb"));
        if (!lines.file) error = errno;
    }
    if (error != 0)
        return fail(fault, IMPORT_FILE_NOT_OPENED,
                    "the .bim " + path + " of the PLINK set could not be opened: " + std::strerror(error));
    lines.path = path;
    lines.buffer.resize(BIM_BLOCK_BYTES);
    lines.begin = lines.end = 0;
    lines.atEnd = false;
    lines.lineNo = 0;
    return true;
}

bool nextBimLine(BimLines& lines, std::string_view& line, ImportFault& fault) {
    for (;;) {
        const char* from = lines.buffer.data() + lines.begin;
        const std::size_t size = lines.end - lines.begin;
        const void* feed = std::memchr(from, '\n', size);
        // The size test keeps a final LF from yielding one more, empty line.
        if (feed != nullptr || (lines.atEnd && size > 0)) {
            const std::size_t length = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - from) : size;
            line = std::string_view(from, length);
            lines.begin += feed != nullptr ? length + 1 : length;
            // Blank lines are counted too, so messages give the file's own numbering.
            ++lines.lineNo;
            return true;
        }
        // The fault stays unset here, which is how a caller tells the end from a failed read.
        if (lines.atEnd) return false;
        if (!refill(lines, fault)) return false;
    }
}

bool blankLine(std::string_view line) {
    for (char c : line)
        if (!isBlank(c)) return false;
    return true;
}

std::size_t splitFields(std::string_view line, std::string_view* fields, std::size_t room) {
    std::size_t n = 0;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at])) ++at;
        std::size_t end = at;
        while (end < line.size() && !isBlank(line[end])) ++end;
        if (end > at) {
            // Fields past `room` are counted but not stored: seven fields with room for 6 return
            // 7.
            if (n < room) fields[n] = line.substr(at, end - at);
            ++n;
        }
        at = end;
    }
    return n;
}

} // namespace zelvora
