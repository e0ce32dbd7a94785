#include "vcf/text_lines.hpp"

#include <vector>

#include "input/console_text.hpp"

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

} // namespace zelvora
