#include "fstats/uncorrected_components.hpp"

#include <cmath>

#include "numeric/undefined_value.hpp"

namespace zelvora {

namespace {

UncorrectedComponents undefinedBecause(UncorrectedCase why) { return {UNDEFINED, UNDEFINED, UNDEFINED, why}; }

// The two alleles of a biallelic site, or why the site is not one.
UncorrectedCase twoAllelesOf(const SiteData& data, int& first, int& second) {
    first = second = 0;
    int present = 0;
    for (int k = 1; k <= N_ALLELES; ++k) {
        if (data.copies[k] == 0) continue;
        ++present;
        if (first == 0)
            first = k;
        else if (second == 0)
            second = k;
    }
    if (present > 2) return UncorrectedCase::MoreThanTwoAlleles;
    if (data.copies[N_ALLELES] > 0) return UncorrectedCase::GapAllele;
    if (present < 2) return UncorrectedCase::OneGenotype;
    return UncorrectedCase::Defined;
}

} // namespace

// The components of Weir & Cockerham (1984, Evolution 38:1358) with n_c and the weighted mean and
// variance as there, but a, b and c without the terms in 1/(nbar - 1): Whitlock & Lotterhos
// (2015, Am Nat 186:S24) fit their ratio, which stays in [0, 1].
UncorrectedComponents uncorrectedComponentsOf(const SiteData& data) {
    int k = 0, other = 0;
    const UncorrectedCase alleles = twoAllelesOf(data, k, other);
    if (alleles != UncorrectedCase::Defined) return undefinedBecause(alleles);
    double nSum = 0.0, nSquares = 0.0, weightedP = 0.0, heterozygotes = 0.0;
    int r = 0;
    for (int p = 1; p <= data.nPop; ++p) {
        const std::size_t slot = static_cast<std::size_t>(p);
        const double n = data.nScored[slot];
        if (n <= 0.0) continue; // a population with nobody scored here leaves the sums
        ++r;
        nSum += n;
        nSquares += n * n;
        weightedP += n * data.freq[k][slot];
        heterozygotes += data.het[k][slot]; // n h_i, h_i the share of heterozygotes
    }
    if (heterozygotes == static_cast<double>(data.scored)) return undefinedBecause(UncorrectedCase::OneGenotype);
    if (r < 2) return undefinedBecause(UncorrectedCase::UnderTwoPopulations);
    const double rn = nSum; // r * nbar
    const double nbar = nSum / r;
    const double nc = (rn - nSquares / rn) / (r - 1);
    const double pbar = weightedP / rn;
    double squares = 0.0;
    for (int p = 1; p <= data.nPop; ++p) {
        const std::size_t slot = static_cast<std::size_t>(p);
        const double n = data.nScored[slot];
        if (n <= 0.0) continue;
        const double deviation = data.freq[k][slot] - pbar;
        squares += n * deviation * deviation;
    }
    const double s2 = squares / ((r - 1) * nbar);
    const double hbar = heterozygotes / rn;
    const double a = nbar * s2 / nc;
    const double b = pbar * (1.0 - pbar) - (r - 1) * s2 / r - hbar / 2.0;
    const double c = hbar / 2.0;
    const double t2 = a + b + c;
    if (!std::isfinite(t2) || t2 == 0.0) return undefinedBecause(UncorrectedCase::NoDenominator);
    return {1.0 - pbar * pbar - (1.0 - pbar) * (1.0 - pbar), a, t2, UncorrectedCase::Defined};
}

} // namespace zelvora
