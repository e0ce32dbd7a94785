#include "pairs/detail/pair_hudson.hpp"

#include <bit>

#include "base/genotype_codes.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

// A deliberate kernel variant of preparePairKernel (pair_kernel.cpp): the same walk over a
// pair's sites and planes, keeping the constants of Hudson's Fst where that keeps theta's.
void preparePairHudson(const PairKernel& kernel, PairHudson& hudson) {
    const GenotypePlanes& planes = kernel.planes;
    hudson.sites.clear();
    hudson.copies.clear();
    for (int s = 1; s <= planes.nSites; ++s) {
        const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
        const int nPlanes = planesAt(planes, s);
        const int* const total = planes.planeTotal.data() + first;
        const std::uint8_t* const code = planes.planeCode.data() + first;
        PairHudsonSite site{};
        for (int q = 0; q < nPlanes; ++q) site.N += total[q];
        site.nPlanes = static_cast<std::uint8_t>(nPlanes);
        site.firstWord = first * static_cast<std::size_t>(planes.nWords);
        site.firstCopies = static_cast<std::uint32_t>(hudson.copies.size());
        bool varies = false;
        for (int k = 1; k <= N_ALLELES; ++k) {
            int copies = 0;
            for (int q = 0; q < nPlanes; ++q) copies += ALLELE_COPIES[code[q]][k] * total[q];
            if (copies == 0) continue;
            varies = varies || copies < 2 * site.N;
            site.X[site.nAlleles++] = copies;
            for (int q = 0; q < nPlanes; ++q) hudson.copies.push_back(static_cast<std::uint8_t>(ALLELE_COPIES[code[q]][k]));
        }
        if (!varies) {
            hudson.copies.resize(site.firstCopies);
            continue;
        }
        hudson.sites.push_back(site);
    }
}

namespace {

// One site's N and D for the shuffle whose first population's bits are `firstBits`; false where
// a population has no scored individual there.
inline bool siteOfShuffle(const PairHudsonSite& site, const std::uint8_t* copies, const std::uint64_t* bits, int nWords,
                          const std::uint64_t* firstBits, double& num, double& den) {
    int count[CODE_SLOTS];
    int n1 = 0;
    for (int q = 0; q < site.nPlanes; ++q) {
        const std::uint64_t* const plane = bits + site.firstWord + static_cast<std::size_t>(q) * nWords;
        int c = 0;
        for (int w = 0; w < nWords; ++w) c += std::popcount(plane[w] & firstBits[w]);
        count[q] = c;
        n1 += c;
    }
    const int n2 = site.N - n1;
    if (n1 == 0 || n2 == 0) return false;
    // As hudsonAt: frequencies of the scored copies, N and D halved sums over the alleles. Of two
    // alleles the second's terms equal the first's: the first alone is the half sum.
    const double copies1 = 2.0 * n1, copies2 = 2.0 * n2;
    const double per1 = 1.0 / copies1, per2 = 1.0 / copies2;
    const double less1 = 1.0 / (copies1 - 1.0), less2 = 1.0 / (copies2 - 1.0);
    const int counted = site.nAlleles == 2 ? 1 : site.nAlleles;
    num = den = 0.0;
    for (int a = 0; a < counted; ++a) {
        int x1 = 0;
        for (int q = 0; q < site.nPlanes; ++q) x1 += copies[a * site.nPlanes + q] * count[q];
        const double f1 = x1 * per1;
        const double f2 = (site.X[a] - x1) * per2;
        num += (f1 - f2) * (f1 - f2) - f1 * (1.0 - f1) * less1 - f2 * (1.0 - f2) * less2;
        den += f1 * (1.0 - f2) + f2 * (1.0 - f1);
    }
    if (counted > 1) {
        num *= 0.5;
        den *= 0.5;
    }
    return true;
}

} // namespace

// Compiled for POPCNT and for the plain instruction set, as the theta kernel is: the one this
// processor runs is chosen when the program is loaded, both giving the same counts. Site by site
// for every shuffle of the batch, the site's planes read once; each shuffle's sums in site order.
__attribute__((target_clones("popcnt", "default"))) void pairHudsonBatch(const PairKernel& kernel,
                                                                        const PairHudson& hudson,
                                                                        const std::uint64_t* const* firstBits,
                                                                        int count, double* fst) {
    const int nWords = kernel.planes.nWords;
    const std::uint64_t* const bits = kernel.planes.bits.data();
    double sumN[PAIR_BATCH_MAX] = {};
    double sumD[PAIR_BATCH_MAX] = {};
    for (const PairHudsonSite& site : hudson.sites) {
        const std::uint8_t* const copies = hudson.copies.data() + site.firstCopies;
        for (int b = 0; b < count; ++b) {
            double num = 0.0, den = 0.0;
            if (!siteOfShuffle(site, copies, bits, nWords, firstBits[b], num, den)) continue;
            sumN[b] += num;
            sumD[b] += den;
        }
    }
    for (int b = 0; b < count; ++b) fst[b] = ratioOrUndefined(sumN[b], sumD[b]);
}

bool pairHudsonSiteShare(const PairKernel& kernel, const PairHudson& hudson, const PairHudsonSite& site,
                         const std::uint64_t* firstBits, double& num, double& den) {
    return siteOfShuffle(site, hudson.copies.data() + site.firstCopies, kernel.planes.bits.data(), kernel.planes.nWords,
                         firstBits, num, den);
}

double pairHudsonOfShuffle(const PairKernel& kernel, const PairHudson& hudson, const std::uint64_t* firstBits) {
    double fst = 0.0;
    pairHudsonBatch(kernel, hudson, &firstBits, 1, &fst);
    return fst;
}

} // namespace zelvora
