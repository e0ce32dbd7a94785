#include "pairs/pair_kernel.hpp"

#include <algorithm>
#include <bit>

#include "fstats/fstats.hpp"
#include "base/allele_table.hpp"
#include "base/genotype_codes.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

namespace {

// Pairs of more records divide: the table would outgrow the caches.
constexpr int INVERSE_TABLE_RECORDS_MAX = 255;

// The constants of a site from what no shuffle changes: N, and per varying allele X and its
// heterozygotes. P is the sum of pbar (1 - pbar), Hs that of hbar; n1 the first population's size.
void siteConstants(PairKernelSite& site, int n1, double P, double Hs) {
    const double N = site.N;
    const double nbar = N / 2;
    const double u = 1 + 1 / (2 * (nbar - 1));
    const double V = (P - Hs / 4) / (nbar - 1);
    const double bFactor = nbar / (nbar - 1);
    const double W = bFactor * (P - (2 * nbar - 1) * Hs / (4 * nbar));
    site.alpha = u / 8;
    site.beta = N * N * V / 4;
    site.gamma = bFactor / (4 * N * N);
    site.delta = W + Hs / 2;
    if (!site.complete) return;
    const double inverse = 1 / (static_cast<double>(n1) * static_cast<double>(site.N - n1));
    site.alpha *= inverse * inverse;
    site.beta *= inverse;
    site.gamma *= inverse;
}

} // namespace

void preparePairKernel(const GenotypePlanes& all, const PairMembers& members, PairKernel& kernel) {
    slicePairPlanes(all, members, kernel.planes);
    const GenotypePlanes& planes = kernel.planes;
    const int nPair = planes.nIndividuals;
    kernel.sites.clear();
    kernel.coef.clear();
    for (int s = 1; s <= planes.nSites; ++s) {
        const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
        const int nPlanes = planesAt(planes, s);
        const int* const total = planes.planeTotal.data() + first;
        const std::uint8_t* const code = planes.planeCode.data() + first;
        PairKernelSite site{};
        for (int q = 0; q < nPlanes; ++q) site.N += total[q];
        // nbar = 1 or less leaves the components without a value in every shuffle.
        if (site.N <= 2) continue;
        site.nPlanes = static_cast<std::uint8_t>(nPlanes);
        site.firstWord = first * static_cast<std::size_t>(planes.nWords);
        site.firstCoef = static_cast<std::uint32_t>(kernel.coef.size());
        site.complete = site.N == nPair;
        double P = 0.0;
        std::int64_t heterozygotes = 0;
        for (int k = 1; k <= N_ALLELES; ++k) {
            std::int64_t copies = 0, carriersHet = 0;
            for (int q = 0; q < nPlanes; ++q) {
                copies += ALLELE_COPIES[code[q]][k] * static_cast<std::int64_t>(total[q]);
                carriersHet += HETEROZYGOTE_FOR[code[q]][k] * static_cast<std::int64_t>(total[q]);
            }
            if (!(copies > 0 && copies < 2 * static_cast<std::int64_t>(site.N))) continue;
            ++site.nAlleles;
            for (int q = 0; q < nPlanes; ++q)
                kernel.coef.push_back(static_cast<std::int32_t>(site.N * ALLELE_COPIES[code[q]][k] - copies));
            const double pbar = static_cast<double>(copies) / (2 * static_cast<double>(site.N));
            P += pbar * (1 - pbar);
            heterozygotes += carriersHet;
        }
        if (site.nAlleles == 0) continue;
        siteConstants(site, members.n1, P, static_cast<double>(heterozygotes) / site.N);
        kernel.sites.push_back(site);
    }
    // 1 / (n1 (N - n1)) looked up rather than divided, where the table stays in the caches; 0
    // where n1 leaves a population unscored (never read).
    kernel.inverseOfProduct.clear();
    kernel.inverseStride = static_cast<std::size_t>(nPair) + 1;
    if (nPair > INVERSE_TABLE_RECORDS_MAX) return;
    kernel.inverseOfProduct.assign(kernel.inverseStride * kernel.inverseStride, 0.0);
    for (int N = 1; N <= nPair; ++N)
        for (int n1 = 1; n1 < N; ++n1)
            kernel.inverseOfProduct[static_cast<std::size_t>(N) * kernel.inverseStride + static_cast<std::size_t>(n1)] =
                1 / (static_cast<double>(n1) * static_cast<double>(N - n1));
}

void pairMask(const PairKernel& kernel, const std::uint16_t* dealt, std::vector<std::uint64_t>& mask) {
    const std::size_t words = static_cast<std::size_t>(kernel.planes.nWords);
    mask.assign(2 * words, 0);
    for (int i = 0; i < kernel.planes.nIndividuals; ++i)
        if (dealt[i] == 1) mask[words + static_cast<std::size_t>(i / 64)] |= std::uint64_t{1} << (i % 64);
}

namespace {

// Sites taken together for every shuffle of a batch: their planes and constants (some 15 kB)
// stay in the processor's nearest cache while each shuffle's sums run in registers, so that a
// pass over the pair's sites is read from memory once per batch, not once per shuffle.
constexpr std::size_t SITE_BLOCK = 128;

// The first population's individuals of a plane under the shuffle's mask; with the words of a
// plane known at compile time the loop unrolls.
template <int WORDS>
inline int maskedCount(const std::uint64_t* bits, const std::uint64_t* mask, int words) {
    int count = 0;
    if constexpr (WORDS > 0) {
        for (int w = 0; w < WORDS; ++w) count += std::popcount(bits[w] & mask[w]);
    } else {
        for (int w = 0; w < words; ++w) count += std::popcount(bits[w] & mask[w]);
    }
    return count;
}

// What one site adds to one shuffle's sums.
struct SiteShare {
    double a;   // sum a over the varying alleles
    double abc; // sum (a + b + c)
    bool enters;
};

// One site for one shuffle (the first population's mask). The counts are those tallySite gives
// the first population, counted here in line: a call per site would make every running sum leave
// its register (no floating-point register survives a call), and cost the pairs twice the time.
template <int WORDS>
inline SiteShare siteShare(const PairKernelSite& site, const std::uint64_t* planes, int words, const std::int32_t* coef,
                           const std::uint64_t* mask, const double* inverseRow) {
    int counts[N_CODES];
    int n1 = 0;
    std::int64_t e = 0;
    for (int q = 0; q < site.nPlanes; ++q) {
        const int count = maskedCount<WORDS>(planes + static_cast<std::size_t>(q) * static_cast<std::size_t>(words), mask, words);
        counts[q] = count;
        n1 += count;
        e += static_cast<std::int64_t>(coef[q]) * count;
    }
    double inverse = 1.0;
    if (!site.complete) {
        // A population left without a scored individual: nc = 0, no components.
        if (n1 == 0 || n1 == site.N) return {0.0, 0.0, false};
        inverse = inverseRow != nullptr ? inverseRow[n1]
                                        : 1 / (static_cast<double>(n1) * static_cast<double>(site.N - n1));
    }
    double E = static_cast<double>(e) * static_cast<double>(e);
    if (site.nAlleles == 2) {
        E += E; // the other allele's e is -e: every copy is one of the two
    } else {
        for (int a = 1; a < site.nAlleles; ++a) {
            const std::int32_t* const row = coef + a * site.nPlanes;
            std::int64_t ea = 0;
            for (int q = 0; q < site.nPlanes; ++q) ea += static_cast<std::int64_t>(row[q]) * counts[q];
            E += static_cast<double>(ea) * static_cast<double>(ea);
        }
    }
    const double sumA = site.alpha * E * (inverse * inverse) - site.beta * inverse;
    const double sumBC = site.delta - site.gamma * E * inverse;
    return {sumA, sumA + sumBC, true};
}

// The row of the table of 1 / (n1 (N - n1)) for the site's N, or null without a table.
inline const double* inverseRowOf(const PairKernel& kernel, const PairKernelSite& site) {
    if (kernel.inverseOfProduct.empty()) return nullptr;
    return kernel.inverseOfProduct.data() + static_cast<std::size_t>(site.N) * kernel.inverseStride;
}

// Adds the sites [first, last) to GROUP shuffles' sums at once, each in site order: the site's
// constants are read once for all of them, and their sums are independent chains of additions.
template <int WORDS, int GROUP>
inline void addSites(const PairKernel& kernel, const PairKernelSite* first, const PairKernelSite* last,
                     const std::uint64_t* const* masks, double* numSum, double* denSum) {
    const int words = kernel.planes.nWords;
    const std::uint64_t* const bits = kernel.planes.bits.data();
    double num[GROUP], den[GROUP];
    for (int g = 0; g < GROUP; ++g) {
        num[g] = numSum[g];
        den[g] = denSum[g];
    }
    for (const PairKernelSite* site = first; site != last; ++site) {
        const std::uint64_t* const planes = bits + site->firstWord;
        const double* const inverseRow = inverseRowOf(kernel, *site);
        const std::int32_t* const coef = kernel.coef.data() + site->firstCoef;
#pragma GCC unroll 4
        for (int g = 0; g < GROUP; ++g) {
            const SiteShare share = siteShare<WORDS>(*site, planes, words, coef, masks[g], inverseRow);
            if (!share.enters) continue;
            num[g] += share.a;
            den[g] += share.abc;
        }
    }
    for (int g = 0; g < GROUP; ++g) {
        numSum[g] = num[g];
        denSum[g] = den[g];
    }
}

// Shuffles taken together through the sites; a batch's last few go one by one.
constexpr int SHUFFLE_GROUP = 4;

template <int WORDS>
void addBlocks(const PairKernel& kernel, const std::uint64_t* const* masks, int count, double* num, double* den) {
    const std::size_t nSites = kernel.sites.size();
    const PairKernelSite* const sites = kernel.sites.data();
    const std::size_t words = static_cast<std::size_t>(kernel.planes.nWords);
    const std::uint64_t* firstMask[PAIR_BATCH_MAX];
    for (int b = 0; b < count; ++b) firstMask[b] = masks[b] + words;
    for (std::size_t from = 0; from < nSites; from += SITE_BLOCK) {
        const std::size_t to = std::min(nSites, from + SITE_BLOCK);
        int b = 0;
        for (; b + SHUFFLE_GROUP <= count; b += SHUFFLE_GROUP)
            addSites<WORDS, SHUFFLE_GROUP>(kernel, sites + from, sites + to, firstMask + b, num + b, den + b);
        for (; b < count; ++b) addSites<WORDS, 1>(kernel, sites + from, sites + to, firstMask + b, num + b, den + b);
    }
}

} // namespace

// Compiled for POPCNT and for the plain instruction set, the one this processor runs chosen when
// the program is loaded, as tallySite is; everything it calls is compiled into each (clang, which
// builds the fuzz targets, takes no flatten on a cloned function and is left to inline alone).
#ifdef __clang__
#define PAIR_KERNEL_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define PAIR_KERNEL_CLONES __attribute__((target_clones("popcnt", "default"), flatten))
#endif
PAIR_KERNEL_CLONES void pairThetaBatch(const PairKernel& kernel,
                                                                        const std::uint64_t* const* masks, int count,
                                                                        double* theta) {
    double num[PAIR_BATCH_MAX] = {};
    double den[PAIR_BATCH_MAX] = {};
    switch (kernel.planes.nWords) {
    case 1: addBlocks<1>(kernel, masks, count, num, den); break;
    case 2: addBlocks<2>(kernel, masks, count, num, den); break;
    case 3: addBlocks<3>(kernel, masks, count, num, den); break;
    case 4: addBlocks<4>(kernel, masks, count, num, den); break;
    case 5: addBlocks<5>(kernel, masks, count, num, den); break;
    case 6: addBlocks<6>(kernel, masks, count, num, den); break;
    case 7: addBlocks<7>(kernel, masks, count, num, den); break;
    case 8: addBlocks<8>(kernel, masks, count, num, den); break;
    default: addBlocks<0>(kernel, masks, count, num, den); break;
    }
    for (int b = 0; b < count; ++b) theta[b] = ratioOrUndefined(num[b], den[b]);
}

double pairThetaPlain(const PairKernel& kernel, const std::uint16_t* dealt) {
    const GenotypePlanes& planes = kernel.planes;
    std::vector<int> counts(3 * N_CODES);
    SiteScratch scratch;
    sizeSiteScratch(scratch, 2);
    double sumA = 0.0, sumB = 0.0, sumC = 0.0;
    int entered = 0;
    for (int s = 1; s <= planes.nSites; ++s) {
        tallySiteReference(planes, s, dealt, 2, counts.data());
        const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
        int codeCounts[3][CODE_SLOTS] = {};
        for (int p = 1; p <= 2; ++p)
            for (int q = 0; q < planesAt(planes, s); ++q)
                codeCounts[p][planes.planeCode[first + static_cast<std::size_t>(q)]] = counts[static_cast<std::size_t>(p * N_CODES + q)];
        double freq[N_ALLELES + 1][3] = {};
        int het[N_ALLELES + 1][3] = {};
        int nScored[3] = {};
        SiteView view{};
        view.nPop = 2;
        view.nScored = nScored;
        for (int p = 1; p <= 2; ++p)
            for (int c = 1; c <= N_CODES; ++c) nScored[p] += codeCounts[p][c];
        for (int k = 1; k <= N_ALLELES; ++k) {
            for (int p = 1; p <= 2; ++p) {
                std::int64_t copies = 0;
                alleleCounts(codeCounts[p], k, copies, het[k][p]);
                freq[k][p] = alleleFrequency(copies, nScored[p]);
            }
            view.freq[k] = freq[k];
            view.het[k] = het[k];
        }
        const SiteSizes sizes = siteSizesOf(nScored, 2);
        SiteAlleleValues values{};
        double fstW = 0.0, siteTheta = 0.0, siteA = 0.0, siteB = 0.0, siteC = 0.0;
        const int m = differentiateAt(view, sizes, ALL_ALLELES, false, scratch, values, fstW);
        if (!thetaAt(view, sizes, ALL_ALLELES, values, siteA, siteB, siteC, siteTheta) || m == 0) continue;
        sumA += siteA;
        sumB += siteB;
        sumC += siteC;
        ++entered;
    }
    return entered == 0 ? UNDEFINED : thetaOfSums(sumA, sumB, sumC);
}

} // namespace zelvora
