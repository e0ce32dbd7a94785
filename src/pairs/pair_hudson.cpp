#include "pairs/pair_hudson.hpp"

#include <bit>

#include "input/genotype_codes.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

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

// Compiled for POPCNT and for the plain instruction set, as the theta kernel is: the one this
// processor runs is chosen when the program is loaded, both giving the same counts.
__attribute__((target_clones("popcnt", "default"))) double pairHudsonOfShuffle(const PairKernel& kernel,
                                                                              const PairHudson& hudson,
                                                                              const std::uint64_t* firstBits) {
    const int nWords = kernel.planes.nWords;
    const std::uint64_t* const bits = kernel.planes.bits.data();
    double sumN = 0.0, sumD = 0.0;
    int count[CODE_SLOTS];
    for (const PairHudsonSite& site : hudson.sites) {
        int n1 = 0;
        for (int q = 0; q < site.nPlanes; ++q) {
            const std::uint64_t* const plane = bits + site.firstWord + static_cast<std::size_t>(q) * nWords;
            int c = 0;
            for (int w = 0; w < nWords; ++w) c += std::popcount(plane[w] & firstBits[w]);
            count[q] = c;
            n1 += c;
        }
        const int n2 = site.N - n1;
        if (n1 == 0 || n2 == 0) continue;
        // As hudsonAt: frequencies of the scored copies, N and D halved sums over the alleles. Of
        // two alleles the second's terms equal the first's: the first alone is the half sum.
        const double copies1 = 2.0 * n1, copies2 = 2.0 * n2;
        const double per1 = 1.0 / copies1, per2 = 1.0 / copies2;
        const double less1 = 1.0 / (copies1 - 1.0), less2 = 1.0 / (copies2 - 1.0);
        const std::uint8_t* const copies = hudson.copies.data() + site.firstCopies;
        const int counted = site.nAlleles == 2 ? 1 : site.nAlleles;
        double num = 0.0, den = 0.0;
        for (int a = 0; a < counted; ++a) {
            int x1 = 0;
            for (int q = 0; q < site.nPlanes; ++q) x1 += copies[a * site.nPlanes + q] * count[q];
            const double f1 = x1 * per1;
            const double f2 = (site.X[a] - x1) * per2;
            num += (f1 - f2) * (f1 - f2) - f1 * (1.0 - f1) * less1 - f2 * (1.0 - f2) * less2;
            den += f1 * (1.0 - f2) + f2 * (1.0 - f1);
        }
        sumN += counted == 1 ? num : 0.5 * num;
        sumD += counted == 1 ? den : 0.5 * den;
    }
    return ratioOrUndefined(sumN, sumD);
}

} // namespace zelvora
