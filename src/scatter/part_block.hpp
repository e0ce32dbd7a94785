// The sites of part K of N: contiguous, split by count, so that a part's cost follows its count
// of sites and the parts in order are the sites in order.
#pragma once

#include <string>

namespace zelvora {

// The most parts a run is split into.
inline constexpr int PARTS_MAX = 100000;

// Sites first..last (1-based); empty when last < first.
struct SiteBlock {
    int first;
    int last;
};

// Part k of n (1 <= k <= n) of nSites sites: sites floor((k - 1) nSites / n) + 1 to
// floor(k nSites / n). Parts differ by one site at most; with more parts than sites, some are
// empty.
SiteBlock partBlock(int k, int n, int nSites);

// "K/N" with 1 <= K <= N <= PARTS_MAX, both plain decimal numbers; false otherwise.
bool parsePartOfN(const std::string& text, int& k, int& n);

} // namespace zelvora
