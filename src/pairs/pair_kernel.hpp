// The pair's theta for a shuffle of its individuals between its two populations, from the pair's
// planes.
//
// A shuffle moves individuals, so at every site the pair's scored total N, each allele's copies X
// and heterozygotes, and with them pbar, hbar and nbar, are those of the data. What changes is
// n1, the scored individuals dealt to the first population (n2 = N - n1), and x1, the copies of
// each allele among them. With r = 2 the sample-size variance is s2 = e^2 / (2 N^2 n1 n2) for
// e = N x1 - n1 X, a whole number, so the site's components summed over its alleles are
//   sum a = alpha E / (n1 n2)^2 - beta / (n1 n2),   sum (b + c) = delta - gamma E / (n1 n2),
// E the sum of e^2 over the varying alleles and alpha .. delta constants of the site. A site
// where the pair has no missing call keeps n1 as well, and its 1 / (n1 n2) is folded in.
// A shuffle then costs one popcount per plane over the pair's words and a few multiply-adds
// per site: the algebra of the site formulas rearranged, equal to them to rounding (checked
// against pairThetaPlain).
#pragma once

#include <cstdint>
#include <vector>

#include "permutation/genotype_planes.hpp"
#include "pairs/detail/pair_planes.hpp"

namespace zelvora {

// One site of the pair whose components can enter the sums (an allele varies, N > 2), its
// fields in the order the kernel reads them. For allele a, e = N x1 - n1 X is the sum over the
// site's planes q of coef[a][q] c[q], c[q] the plane's count in the first population and
// coef[a][q] = N copies(a, q) - X: the one product per plane a shuffle needs.
struct PairKernelSite {
    // sum a = alpha E v^2 - beta v and sum (b + c) = delta - gamma E v for v = 1 / (n1 n2); where
    // n1 is fixed (no missing call in the pair) v is folded into alpha, beta and gamma.
    double alpha, beta, gamma, delta;
    std::size_t firstWord; // of its first plane in the pair's planes
    std::uint32_t firstCoef; // of its coefficients in PairKernel::coef, [a * nPlanes + q]
    int N;
    std::uint8_t nPlanes;
    std::uint8_t nAlleles; // the varying alleles; of two, the second's e is minus the first's
    bool complete;         // no missing call in the pair: n1 is the first population's size
};

struct PairKernel {
    GenotypePlanes planes; // the pair's individuals only
    std::vector<PairKernelSite> sites;
    std::vector<std::int32_t> coef;
    std::vector<double> inverseOfProduct; // [N * inverseStride + n1]: 1 / (n1 (N - n1)); empty for large pairs
    std::size_t inverseStride = 0;
};

// The kernel's sites from the pair's planes; n1 is the first population's individuals.
void preparePairKernel(const GenotypePlanes& all, const PairMembers& members, PairKernel& kernel);

// The shuffle's mask: bit i - 1 set for each record i of the pair dealt to the first population
// (dealt[i - 1] == 1), in words nWords .. 2 nWords - 1 of `mask` (the first nWords stay zero).
void pairMask(const PairKernel& kernel, const std::uint16_t* dealt, std::vector<std::uint64_t>& mask);

// The theta of `count` shuffles at once (at most PAIR_BATCH_MAX), masks[b] each: the sites in
// blocks, each block for every shuffle of the batch, each shuffle's sums in site order, so the
// batch does not change a value. UNDEFINED where the denominator is zero.
inline constexpr int PAIR_BATCH_MAX = 64;
void pairThetaBatch(const PairKernel& kernel, const std::uint64_t* const* masks, int count, double* theta);

// The same theta through the site formulas themselves, counted bit by bit: the reference the
// kernel is tested against (dealt[i - 1] is record i's label, 1 or 2).
double pairThetaPlain(const PairKernel& kernel, const std::uint16_t* dealt);

} // namespace zelvora
