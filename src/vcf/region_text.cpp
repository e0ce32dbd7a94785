#include "vcf/detail/region_text.hpp"

#include <vector>

#include <htslib/hts.h>

namespace zelvora {

namespace {

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

std::vector<std::string> commaParts(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// 1234 or 1,234,567: digits with commas among them, which the field's tools skip wherever they
// stand.
bool isGroupedNumber(const std::string& text) {
    if (text.empty() || !isDigit(text.front()) || !isDigit(text.back())) return false;
    for (char ch : text)
        if (!isDigit(ch) && ch != ',') return false;
    return true;
}

// The region with the commas of its FROM-TO (or POS) in thousands dropped; otherwise as given.
// htslib ends a contig's name at its first ':'.
std::string withoutThousands(const std::string& region) {
    std::size_t colon = region.find(':');
    if (colon == std::string::npos || region.find(',', colon) == std::string::npos) return region;
    std::string positions = region.substr(colon + 1);
    std::size_t dash = positions.find('-');
    std::string from = positions.substr(0, dash);
    std::string to = dash == std::string::npos ? "" : positions.substr(dash + 1);
    if (!isGroupedNumber(from) || (!to.empty() && !isGroupedNumber(to))) return region;
    std::string plain = region.substr(0, colon + 1);
    for (char ch : positions)
        if (ch != ',') plain += ch;
    return plain;
}

enum class PositionRead { Read, NoNumber, TooLarge };

// Digits, or a short number of htslib's other forms (250k, 1.5M), which cannot overflow its
// reading; an exponent or a sign is refused, since htslib reads a large one wrapped around.
PositionRead readPosition(const std::string& text, long long& value) {
    value = 0;
    bool digits = !text.empty();
    for (char ch : text) digits = digits && isDigit(ch);
    if (digits) {
        for (char ch : text) {
            value = value * 10 + (ch - '0');
            if (value > SEARCHABLE_POS_MAX) return PositionRead::TooLarge;
        }
        return PositionRead::Read;
    }
    constexpr std::size_t SHORT_FORM_MAX = 6;
    if (text.empty() || text.size() > SHORT_FORM_MAX || !isDigit(text[0]) ||
        text.find_first_not_of("0123456789.kKmMgG") != std::string::npos)
        return PositionRead::NoNumber;
    char* end = nullptr;
    value = hts_parse_decimal(text.c_str(), &end, 0);
    if (end != text.c_str() + text.size() || value < 0) return PositionRead::NoNumber;
    return value > SEARCHABLE_POS_MAX ? PositionRead::TooLarge : PositionRead::Read;
}

bool checkPart(const std::string& region, const std::string& part, ImportFault& fault) {
    std::string quoted = "the region \"" + region + "\"";
    // A list of no region (",") leaves htslib reading a file it never opened.
    if (part.empty() || part[0] == ':')
        return fail(fault, IMPORT_BAD_INPUT,
                    quoted + " is not of the form CHR, CHR:FROM-TO or CHR:POS (a contig's name before each ':' "
                             "and between commas)");
    std::size_t colon = part.find(':');
    if (colon == std::string::npos) return true;
    std::string positions = part.substr(colon + 1);
    std::size_t dash = positions.find('-');
    std::string from = positions.substr(0, dash);
    std::string to = dash == std::string::npos ? "" : positions.substr(dash + 1);
    long long fromPos = 0, toPos = SEARCHABLE_POS_MAX;
    PositionRead fromRead = readPosition(from, fromPos);
    PositionRead toRead = to.empty() ? PositionRead::Read : readPosition(to, toPos);
    // htslib reads the text after the first ':' as FROM[-[TO]]: it fails on any other (leaving a
    // buffer behind when an earlier region of a list was read), takes a negative one for a
    // position that fails an assertion, and ends the program on one past its index's reach.
    if (fromRead == PositionRead::NoNumber || toRead == PositionRead::NoNumber)
        return fail(fault, IMPORT_BAD_INPUT,
                    quoted + " is not of the form CHR, CHR:FROM-TO or CHR:POS (FROM and TO are whole numbers from 1)");
    if (fromRead == PositionRead::TooLarge || toRead == PositionRead::TooLarge)
        return fail(fault, IMPORT_BAD_INPUT,
                    quoted + " reaches past " + std::to_string(SEARCHABLE_POS_MAX) +
                        ", the largest position htslib can look up; to read to the end of a contig, leave TO out "
                        "(CHR:FROM-)");
    // htslib takes FROM past TO as a region of no position, and the import would then report
    // that it found no SNP there.
    if (fromPos > toPos)
        return fail(fault, IMPORT_BAD_INPUT,
                    quoted + " ends before it starts (" + std::to_string(fromPos) + " is past " +
                        std::to_string(toPos) + "); give it as CHR:FROM-TO with FROM at most TO");
    return true;
}

} // namespace

bool checkRegion(const std::string& region, std::string& htslibRegion, ImportFault& fault) {
    htslibRegion = withoutThousands(region);
    if (region.empty()) return true;
    for (const std::string& part : commaParts(htslibRegion))
        if (!checkPart(region, part, fault)) return false;
    return true;
}

} // namespace zelvora
