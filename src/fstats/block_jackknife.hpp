// Standard errors of a ratio of sums over sites (theta, Hudson's Fst) by the block jackknife: the
// informative sites cut into blocks in site order, the ratio made again without each block in
// turn, the spread of those values scaled to the whole.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvora {

// How the informative sites are cut: blocks of `blockSites` of them in a row, or the sites of one
// stretch of `blockBp` position units (1..L, L+1..2L, ... of each contig), never across a contig.
// Neither: no standard errors.
struct JackknifeRule {
    int blockSites = 0;
    std::int64_t blockBp = 0;
};

inline bool jackknifeAsked(const JackknifeRule& rule) { return rule.blockSites > 0 || rule.blockBp > 0; }

// The blocks of one ratio, filled site by site in site order: block b's sums of the numerator and
// the denominator and its informative sites, from b = 0. A block is opened by its first site, so
// none is empty (a count that is a multiple of blockSites ends with a full block).
struct RatioBlocks {
    std::vector<double> num;
    std::vector<double> den;
    std::vector<int> sites;
    int contig = -1;         // of the block being filled (blocks of bp)
    std::int64_t cell = -1;  // its stretch of the contig
};

// Adds one informative site (on `contig`, at `position`) to the blocks.
void addSiteToBlocks(const JackknifeRule& rule, RatioBlocks& blocks, int contig, std::int64_t position, double num,
                     double den);

// The weighted delete-m jackknife standard error of sum(num) / sum(den) over the blocks (Busing,
// Meijer & van der Leeden 1999, Statistics and Computing 9:3-8): with n sites in all, block j of
// m_j sites, h_j = n / m_j, theta the whole ratio and theta_j the ratio without block j,
//   pseudovalue_j = h_j theta - (h_j - 1) theta_j,
//   theta_J = g theta - sum_j (1 - m_j / n) theta_j        (g blocks),
//   variance = (1 / g) sum_j (pseudovalue_j - theta_J)^2 / (h_j - 1).
// With blocks of equal size it is the ordinary delete-one jackknife. UNDEFINED with fewer than
// two blocks or where a ratio without a block has no denominator.
double blockJackknifeSe(const RatioBlocks& blocks);

// The blocks' count, for the report's line.
inline int blockCount(const RatioBlocks& blocks) { return static_cast<int>(blocks.sites.size()); }

// The 95% interval's half width: a normal quantile, as the interval value +- 1.96 SE is read.
inline constexpr double CI95_Z = 1.96;

} // namespace zelvora
