/*
 * Splits input read in blocks into lines of bounded length, and cleans or shortens text for
 * messages. BoundedLines keeps the bytes not yet handed out between start and end of its block, so
 * successive calls of next must use the same object; the other functions keep no state.
 */
#include "vcf/text_lines.hpp"

#include <cstring>
#include <vector>

#include "base/console_text.hpp"

namespace zelvora {

bool dropByteOrderMark(std::string& firstLine) {
    if (firstLine.rfind("\xEF\xBB\xBF", 0) != 0) return false;
    firstLine.erase(0, 3);
    return true;
}

std::string shownText(const std::string& text) {
    // A NUL inside the text would end it early; it is shown as the byte it is.
    std::string shown;
    std::vector<char> buffer(shownSize(text.size()));
    std::size_t start = 0;
    for (;;) {
        std::size_t nul = text.find('\0', start);
        std::string part = text.substr(start, nul == std::string::npos ? std::string::npos : nul - start);
        shown += showOnConsole(part.c_str(), buffer.data(), buffer.size());
        if (nul == std::string::npos) return shown;
        shown += "\\x00";
        start = nul + 1;
    }
}

std::string quotedName(const std::string& name) {
    if (name.size() <= QUOTED_MAX) return name;
    // name[cut] is the first byte left out. If a two-byte letter fills bytes 23 and 24, byte 24 is
    // a continuation byte, so cut moves back to 23 and the whole letter goes.
    std::size_t cut = QUOTED_MAX;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut) + "...";
}

int firstControlByte(const std::string& line, const char* allowed) {
    for (char ch : line) {
        auto byte = static_cast<unsigned char>(ch);
        // NUL is tested apart because strchr would match it with the terminator of `allowed` and
        // let it through.
        if ((byte < 0x20 || byte == 0x7F) && (byte == 0 || std::strchr(allowed, ch) == nullptr)) return byte;
    }
    return -1;
}

LineRead BoundedLines::next(std::string& line) {
    line.clear();
    bool fed = false;
    for (;;) {
        const char* from = block.data() + start;
        const void* feed = std::memchr(from, '\n', end - start);
        std::size_t taken = feed == nullptr ? end - start : static_cast<std::size_t>(static_cast<const char*>(feed) - from);
        // Checked before appending, so the line never grows past the limit even when no LF ever
        // comes.
        if (line.size() + taken > LINE_BYTES_MAX) return LineRead::TooLong;
        line.append(from, taken);
        if (feed != nullptr) {
            start += taken + 1;
            fed = true;
            break;
        }
        start = end = 0;
        if (atEnd) {
            // A last line without LF is returned first; the following call finds nothing left and
            // returns End, without calling readBlock again.
            if (line.empty()) return LineRead::End;
            break;
        }
        long long got = readBlock(block.data(), block.size());
        if (got < 0) return LineRead::Failed;
        if (got == 0) atEnd = true;
        end = static_cast<std::size_t>(got);
    }
    // CR LF is a line end; a CR before the end of the file is a byte of the line, as htslib reads it.
    if (fed && !line.empty() && line.back() == '\r') line.pop_back();
    return LineRead::Line;
}

} // namespace zelvora
