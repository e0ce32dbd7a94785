#include <algorithm>
#include <cmath>
#include <limits>

#include "fstats/fstats.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

double thetaOfSums(double sumA, double sumB, double sumC) {
    if (!(std::isfinite(sumA) && std::isfinite(sumB) && std::isfinite(sumC))) return UNDEFINED;
    const double denominator = sumA + sumB + sumC;
    // Components that cancel in exact arithmetic leave a remainder of a few rounding steps of
    // their own size, and the ratio would be that noise blown up (3e15 for a zero sum): such a
    // denominator is zero. Sixteen steps of the largest term cover the three roundings of the
    // sums and those inside each component.
    const double size = std::max({std::fabs(sumA), std::fabs(sumB), std::fabs(sumC)});
    if (std::fabs(denominator) <= 16 * std::numeric_limits<double>::epsilon() * size) return UNDEFINED;
    return ratioOrUndefined(sumA, denominator);
}

bool thetaAt(const SiteView& site, const SiteSizes& sizes, const AlleleList& alleles, SiteAlleleValues& values,
             double& sumA, double& sumB, double& sumC, double& theta) {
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
    for (int a = 0; a < alleles.count; ++a) {
        const int k = alleles.allele[a];
        if (!values.polymorphic[k]) continue; // absent or fixed: no components, adds zero
        const double* const freq = site.freq[k];
        double pbar = values.pbar[k];
        double S3 = 0.0;
        for (int p = 1; p <= site.nPop; ++p) {
            const int scoredHere = site.nScored[p];
            if (scoredHere == 0) continue;
            const double deviation = freq[p] - pbar;
            S3 += static_cast<double>(scoredHere) * (deviation * deviation);
        }
        double s2 = S3 / s2Divisor;
        double pq = pbar * (1 - pbar);
        double hbar = values.hetSum[k] / sizes.rn;
        double X = pq - s2Factor * s2;
        const double varA = aFactor * (s2 - (X - 0.25 * hbar) * aInverse);
        const double varB = bFactor * (X - (hbarFactor * hbar) / hbarDivisor);
        const double varC = 0.5 * hbar;
        values.varA[k] = varA;
        values.varB[k] = varB;
        values.varC[k] = varC;
        values.thetaAllele[k] = thetaOfSums(varA, varB, varC);
    }
    // In allele order; an allele left out has components of zero, which change no sum.
    sumA = sumB = sumC = 0.0;
    for (int k = 1; k <= N_ALLELES; ++k) {
        sumA += values.varA[k];
        sumB += values.varB[k];
        sumC += values.varC[k];
    }
    // nbar = 1, nc = 0 or a single population leave the components without a value.
    bool finite = std::isfinite(sumA) && std::isfinite(sumB) && std::isfinite(sumC);
    theta = finite ? thetaOfSums(sumA, sumB, sumC) : UNDEFINED;
    return finite;
}

} // namespace zelvora
