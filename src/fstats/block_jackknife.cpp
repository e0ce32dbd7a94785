/*
 * Gathers a ratio's sites into blocks and turns the finished blocks into one standard error.
 * addSiteToBlocks adds to the block at the back of the vectors, so sites must arrive in site order
 * and under the same rule throughout; blockJackknifeSe only reads the result.
 */
#include "fstats/block_jackknife.hpp"

#include <cmath>

#include "numeric/undefined_value.hpp"

namespace zelvora {

namespace {

// The stretch of L units a position lies in: 1..L is 0, L+1..2L is 1; positions below 1 (a text
// input allows them) fall in stretches below 0, as the grid continues.
std::int64_t cellOf(std::int64_t position, std::int64_t length) {
    const std::int64_t from0 = position - 1;
    // Integer division truncates towards zero, so the negative side is rounded away from it by
    // hand: with a length of 100, positions 0 and -99 both give -1, and -100 gives -2.
    return from0 >= 0 ? from0 / length : -((-from0 + length - 1) / length);
}

bool opensBlock(const JackknifeRule& rule, const RatioBlocks& blocks, int contig, std::int64_t cell) {
    if (blocks.sites.empty()) return true;
    if (rule.blockSites > 0) return blocks.sites.back() >= rule.blockSites;
    return contig != blocks.contig || cell != blocks.cell;
}

} // namespace

void addSiteToBlocks(const JackknifeRule& rule, RatioBlocks& blocks, int contig, std::int64_t position, double num,
                     double den) {
    // Blocks counted in sites ignore the position, and blockBp, which may then be 0, is not
    // divided by.
    const std::int64_t cell = rule.blockSites > 0 ? 0 : cellOf(position, rule.blockBp);
    if (opensBlock(rule, blocks, contig, cell)) {
        blocks.num.push_back(0.0);
        blocks.den.push_back(0.0);
        blocks.sites.push_back(0);
        blocks.contig = contig;
        blocks.cell = cell;
    }
    blocks.num.back() += num;
    blocks.den.back() += den;
    ++blocks.sites.back();
}

double blockJackknifeSe(const RatioBlocks& blocks) {
    const std::size_t g = blocks.sites.size();
    if (g < 2) return UNDEFINED;
    double num = 0.0, den = 0.0, n = 0.0;
    for (std::size_t block = 0; block < g; ++block) {
        num += blocks.num[block];
        den += blocks.den[block];
        n += blocks.sites[block];
    }
    const double theta = ratioOrUndefined(num, den);
    if (std::isnan(theta)) return UNDEFINED;
    // The values without each block first: theta_J needs them all before the pseudovalues' spread.
    std::vector<double> without(g);
    double thetaJ = static_cast<double>(g) * theta;
    for (std::size_t block = 0; block < g; ++block) {
        without[block] = ratioOrUndefined(num - blocks.num[block], den - blocks.den[block]);
        if (std::isnan(without[block])) return UNDEFINED;
        thetaJ -= (1.0 - blocks.sites[block] / n) * without[block];
    }
    double variance = 0.0;
    for (std::size_t block = 0; block < g; ++block) {
        // With two or more blocks of at least one site each, h stays above 1 and h - 1 can divide.
        // Two one-site blocks with num 1 and 3 over den 10 each give theta 0.2, pseudovalues 0.1
        // and 0.3, and an error of 0.1.
        const double h = n / blocks.sites[block];
        const double pseudo = h * theta - (h - 1.0) * without[block];
        variance += (pseudo - thetaJ) * (pseudo - thetaJ) / (h - 1.0);
    }
    return std::sqrt(variance / static_cast<double>(g));
}

} // namespace zelvora
