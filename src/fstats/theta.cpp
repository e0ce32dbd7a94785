#include <cmath>

#include "fstats/fstats.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

bool thetaSite(const AlleleFreqs& freq, const PopSiteInts& nScored, int nPop, int s, const SiteSizes& sizes,
               SiteAlleleStats& stats, double& sumA, double& sumB, double& sumC, double& theta) {
    const double r = sizes.r;
    const double nbar = sizes.nbar;
    // Factors that depend on the site alone, each computed exactly as the formulas below
    // would compute it for every allele.
    const double s2Divisor = (r - 1) * nbar;
    const double s2Factor = (r - 1) / r;
    const double aFactor = nbar / sizes.nc;
    const double aInverse = 1 / (nbar - 1);
    const double bFactor = nbar / (nbar - 1);
    const double hbarFactor = 2 * nbar - 1;
    const double hbarDivisor = 4 * nbar;
    for (int k = 1; k <= N_ALLELES; ++k) {
        if (!stats.polymorphic[k][s]) continue; // absent or fixed: no components, adds zero
        double pbar = stats.pbar[k][s];
        double S3 = 0.0;
        for (int p = 1; p <= nPop; ++p) {
            const int scoredHere = nScored[p][s];
            if (scoredHere == 0) continue;
            const double deviation = freq[k][p][s] - pbar;
            S3 += static_cast<double>(scoredHere) * (deviation * deviation);
        }
        double s2 = S3 / s2Divisor;
        double pq = pbar * (1 - pbar);
        double hbar = stats.hetSum[k][s] / sizes.rn;
        double X = pq - s2Factor * s2;
        const double varA = aFactor * (s2 - (X - 0.25 * hbar) * aInverse);
        const double varB = bFactor * (X - (hbarFactor * hbar) / hbarDivisor);
        const double varC = 0.5 * hbar;
        stats.varA[k][s] = varA;
        stats.varB[k][s] = varB;
        stats.varC[k][s] = varC;
        stats.thetaAllele[k][s] = ratioOrUndefined(varA, varA + varB + varC);
    }
    sumA = sumB = sumC = 0.0;
    for (int k = 1; k <= N_ALLELES; ++k) {
        sumA += stats.varA[k][s];
        sumB += stats.varB[k][s];
        sumC += stats.varC[k][s];
    }
    // nbar = 1, nc = 0 or a single population leave the components without a value.
    bool finite = std::isfinite(sumA) && std::isfinite(sumB) && std::isfinite(sumC);
    theta = finite ? ratioOrUndefined(sumA, sumA + sumB + sumC) : UNDEFINED;
    return finite;
}

} // namespace zelvora
