#include "vcf/region_text.hpp"

#include <vector>

namespace zelvora {

namespace {

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

std::vector<std::string> commaParts(const std::string& text);

// 1234 or 1,234,567: digits with commas among them, which htslib's own parser of positions
// skips wherever they stand.
bool isGroupedNumber(const std::string& text) {
    if (text.empty() || !isDigit(text.front()) || !isDigit(text.back())) return false;
    for (char ch : text)
        if (!isDigit(ch) && ch != ',') return false;
    return true;
}

// The region with the commas of a last FROM-TO (or POS) in thousands dropped; otherwise as given.
std::string withoutThousands(const std::string& region) {
    std::size_t colon = region.rfind(':');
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

// Digits only; false past SEARCHABLE_POS_MAX.
bool readPosition(const std::string& digits, long long& value) {
    value = 0;
    for (char ch : digits) {
        value = value * 10 + (ch - '0');
        if (value > SEARCHABLE_POS_MAX) return false;
    }
    return true;
}

bool checkPart(const std::string& region, const std::string& part, ImportFault& fault) {
    std::size_t colon = part.rfind(':');
    if (colon == std::string::npos || colon + 1 == part.size()) return true;
    std::string positions = part.substr(colon + 1);
    for (char ch : positions)
        if (!isDigit(ch) && ch != '-') return true;
    std::size_t dash = positions.find('-');
    std::string from = positions.substr(0, dash);
    std::string to = dash == std::string::npos ? "" : positions.substr(dash + 1);
    std::string quoted = "the region \"" + region + "\"";
    if (from.empty() || to.find('-') != std::string::npos)
        return fail(fault, IMPORT_BAD_INPUT,
                    quoted + " is not of the form CHR, CHR:FROM-TO or CHR:POS (FROM and TO are whole numbers from 1)");
    long long fromPos = 0, toPos = 0;
    if (!readPosition(from, fromPos) || !readPosition(to, toPos))
        return fail(fault, IMPORT_BAD_INPUT,
                    quoted + " reaches past " + std::to_string(SEARCHABLE_POS_MAX) +
                        ", the largest position htslib can look up; to read to the end of a contig, leave TO out "
                        "(CHR:FROM-)");
    // htslib takes FROM past TO as a region of no position, and the import would then report
    // that it found no SNP there.
    if (!to.empty() && fromPos > toPos)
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
