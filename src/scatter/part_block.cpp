#include "scatter/part_block.hpp"

#include <cstdint>

namespace zelvora {

namespace {

// The sites before part k's first, in 64 bits: k nSites passes the int range on a genome.
int sitesBefore(int k, int n, int nSites) {
    return static_cast<int>(static_cast<std::int64_t>(k) * nSites / n);
}

// A plain decimal number of at most six digits, no sign, no blank.
bool parseCount(const std::string& text, int& value) {
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    return true;
}

} // namespace

SiteBlock partBlock(int k, int n, int nSites) { return {sitesBefore(k - 1, n, nSites) + 1, sitesBefore(k, n, nSites)}; }

bool parsePartOfN(const std::string& text, int& k, int& n) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    if (!parseCount(text.substr(0, slash), k) || !parseCount(text.substr(slash + 1), n)) return false;
    return k >= 1 && n >= 1 && k <= n && n <= PARTS_MAX;
}

} // namespace zelvora
