#include "fstats/fstats.hpp"

#include <cstdint>

#include "numeric/chi_square.hpp"

namespace zelvora {

SiteSizes siteSizes(const PopSiteInts& nScored, int nPop, int s) {
    SiteSizes sizes{};
    sizes.r = static_cast<double>(nPop);
    for (int p = 1; p <= nPop; ++p) {
        const std::int64_t scoredHere = nScored[p][s];
        sizes.N += static_cast<double>(scoredHere);
        // Squared in 64-bit integers: exact, where an int overflows from 46341 individuals on.
        sizes.SS += static_cast<double>(scoredHere * scoredHere);
    }
    sizes.nbar = sizes.N / sizes.r;
    sizes.rn = sizes.r * sizes.nbar;
    sizes.nc = (sizes.N - sizes.SS / sizes.rn) / (sizes.r - 1);
    return sizes;
}

int differentiateSite(const AlleleFreqs& freq, const AlleleHets& het, const PopSiteInts& nScored, int nPop, int s,
                      const SiteSizes& sizes, bool reportMode, SiteAlleleStats& stats, double& fstW) {
    stats.df[s] = sizes.r - 1;
    // The populations with a scored individual, and their weights: the same for every allele,
    // so worked out once (the sums below still add them in population order).
    int scoredPop[MAX_POP + 1];
    double ni[MAX_POP + 1];
    double share[MAX_POP + 1];
    int nScoredPops = 0;
    for (int p = 1; p <= nPop; ++p) {
        const int scoredHere = nScored[p][s];
        if (scoredHere == 0) continue; // no scored individual: no weight, whatever its cells hold
        scoredPop[nScoredPops] = p;
        ni[nScoredPops] = static_cast<double>(scoredHere);
        share[nScoredPops] = ni[nScoredPops] / sizes.N;
        ++nScoredPops;
    }
    double S1[N_ALLELES + 1] = {};
    double S2[N_ALLELES + 1] = {};
    for (int k = 1; k <= N_ALLELES; ++k) {
        for (int t = 0; t < nScoredPops; ++t) {
            const int p = scoredPop[t];
            const double f = freq[k][p][s];
            S1[k] += ni[t] * f;
            S2[k] += share[t] * (f * f);
            stats.hetSum[k][s] += static_cast<double>(het[k][p][s]);
        }
    }
    int m = 0;
    double fstSum = 0.0;
    for (int k = 1; k <= N_ALLELES; ++k) {
        double pbar = S1[k] / sizes.rn;
        stats.pbar[k][s] = pbar;
        // Decided on the exact sum of gene copies: rn can differ from N by one rounding
        // step, which would make an allele carried by every copy look polymorphic.
        if (!(S1[k] > 0.0 && S1[k] < sizes.N)) continue;
        stats.polymorphic[k][s] = true;
        ++m;
        double fst = (S2[k] - pbar * pbar) / (pbar * (1 - pbar));
        stats.fstAllele[k][s] = fst;
        stats.chiSq[k][s] = 2 * sizes.N * fst;
        if (reportMode) stats.prob[k][s] = chiSquareTail(stats.df[s] / 2, stats.chiSq[k][s] / 2);
        fstSum += fst;
    }
    if (m > 0) fstW = fstSum / m;
    return m;
}

} // namespace zelvora
