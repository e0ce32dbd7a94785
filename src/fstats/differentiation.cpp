/*
 * Measures how far allele frequencies differ among populations at one site, as an Fst and a
 * chi-square per allele and the mean Fst over the polymorphic alleles. The formulas run on a
 * SiteView, plain arrays indexed by population; differentiateSite and thetaSite serve the
 * [allele][population][site] tables by copying one site out, calling the formula and storing its
 * values in slot s. The Fst side must run first, since thetaSite reads back from the stats what it
 * left there.
 */
#include "fstats/fstats.hpp"

#include <cstdint>

#include "numeric/chi_square.hpp"

namespace zelvora {

void sizeSiteScratch(SiteScratch& scratch, int nPop) {
    const std::size_t slots = static_cast<std::size_t>(nPop) + 1;
    scratch.scoredPop.resize(slots);
    scratch.ni.resize(slots);
    scratch.share.resize(slots);
}

SiteSizes siteSizesOf(const int* nScored, int nPop) {
    SiteSizes sizes{};
    sizes.r = static_cast<double>(nPop);
    for (int p = 1; p <= nPop; ++p) {
        const std::int64_t scoredHere = nScored[p];
        sizes.N += static_cast<double>(scoredHere);
        // Squared in 64-bit integers: exact, where an int overflows from 46341 individuals on.
        sizes.SS += static_cast<double>(scoredHere * scoredHere);
    }
    sizes.nbar = sizes.N / sizes.r;
    sizes.rn = sizes.r * sizes.nbar;
    // The sample size corrected for uneven sampling: counts of 10 and 30 give N 40, SS 1000 and nc
    // (40 - 25) / 1 = 15, below the mean of 20; equal counts give the mean itself. With nobody
    // scored, rn is 0 and nc comes out NaN.
    sizes.nc = (sizes.N - sizes.SS / sizes.rn) / (sizes.r - 1);
    return sizes;
}

SiteSizes siteSizes(const PopSiteInts& nScored, int nPop, int s) {
    std::vector<int> column(static_cast<std::size_t>(nPop) + 1);
    for (int p = 1; p <= nPop; ++p) column[static_cast<std::size_t>(p)] = nScored[p][s];
    return siteSizesOf(column.data(), nPop);
}

int differentiateAt(const SiteView& site, const SiteSizes& sizes, const AlleleList& alleles, bool reportMode,
                    SiteScratch& scratch, SiteAlleleValues& values, double& fstW) {
    values.df = sizes.r - 1;
    // The populations with a scored individual, and their weights: the same for every allele,
    // so worked out once (the sums below still add them in population order).
    int* const scoredPop = scratch.scoredPop.data();
    double* const ni = scratch.ni.data();
    double* const share = scratch.share.data();
    int nScoredPops = 0;
    for (int p = 1; p <= site.nPop; ++p) {
        const int scoredHere = site.nScored[p];
        if (scoredHere == 0) continue; // no scored individual: no weight, whatever its cells hold
        scoredPop[nScoredPops] = p;
        ni[nScoredPops] = static_cast<double>(scoredHere);
        share[nScoredPops] = ni[nScoredPops] / sizes.N;
        ++nScoredPops;
    }
    int m = 0;
    double fstSum = 0.0;
    for (int a = 0; a < alleles.count; ++a) {
        const int k = alleles.allele[a];
        const double* const freq = site.freq[k];
        const int* const het = site.het[k];
        double S1 = 0.0;
        double S2 = 0.0;
        double hetSum = 0.0;
        for (int t = 0; t < nScoredPops; ++t) {
            const int p = scoredPop[t];
            const double f = freq[p];
            S1 += ni[t] * f;
            S2 += share[t] * (f * f);
            hetSum += static_cast<double>(het[p]);
        }
        // Kept before the polymorphism test, so that an allele carried by every copy still has its
        // pbar for the report.
        values.hetSum[k] = hetSum;
        double pbar = S1 / sizes.rn;
        values.pbar[k] = pbar;
        // Decided on the exact sum of gene copies: rn can differ from N by one rounding
        // step, which would make an allele carried by every copy look polymorphic.
        if (!(S1 > 0.0 && S1 < sizes.N)) continue;
        // The flag is set here but not cleared for the other alleles, so values must come in
        // zeroed.
        values.polymorphic[k] = true;
        ++m;
        double fst = (S2 - pbar * pbar) / (pbar * (1 - pbar));
        values.fstAllele[k] = fst;
        values.chiSq[k] = 2 * sizes.N * fst;
        // The tail of a chi-square is an incomplete gamma function of half the degrees of freedom
        // and half the statistic, hence the halves. Outside report mode prob keeps the value it
        // came in with.
        if (reportMode) values.prob[k] = chiSquareTail(values.df / 2, values.chiSq[k] / 2);
        fstSum += fst;
    }
    // With no polymorphic allele fstW is left as the caller set it, so the caller must give it a
    // value before the call.
    if (m > 0) fstW = fstSum / m;
    return m;
}

// Site s of the tables, copied into the shape the site formulas read.
struct SiteCopy {
    std::vector<double> freq[N_ALLELES + 1];
    std::vector<int> het[N_ALLELES + 1];
    std::vector<int> nScored;
    // Points into the vectors above, so it is good only while this object lives and they are not
    // resized; a copy of the struct would still point into the original.
    SiteView view;
};

// Turns the site-last tables into one array per allele, indexed by population. A null het leaves
// the heterozygote counts at zero, which suits the theta side: it takes its heterozygotes from
// hetSum.
static void copySite(const AlleleFreqs& freq, const AlleleHets* het, const PopSiteInts& nScored, int nPop, int s,
                     SiteCopy& copy) {
    const std::size_t slots = static_cast<std::size_t>(nPop) + 1;
    copy.view.nPop = nPop;
    copy.nScored.assign(slots, 0);
    for (int p = 1; p <= nPop; ++p) copy.nScored[static_cast<std::size_t>(p)] = nScored[p][s];
    // Taken only after assign, which may move the vector's storage.
    copy.view.nScored = copy.nScored.data();
    for (int k = 1; k <= N_ALLELES; ++k) {
        copy.freq[k].assign(slots, 0.0);
        copy.het[k].assign(slots, 0);
        for (int p = 1; p <= nPop; ++p) {
            copy.freq[k][static_cast<std::size_t>(p)] = freq[k][p][s];
            if (het != nullptr) copy.het[k][static_cast<std::size_t>(p)] = (*het)[k][p][s];
        }
        copy.view.freq[k] = copy.freq[k].data();
        copy.view.het[k] = copy.het[k].data();
    }
}

static void valuesOfSite(const SiteAlleleStats& stats, int s, SiteAlleleValues& values) {
    values = SiteAlleleValues{};
    for (int k = 1; k <= N_ALLELES; ++k) {
        values.pbar[k] = stats.pbar[k][s];
        values.hetSum[k] = stats.hetSum[k][s];
        values.polymorphic[k] = stats.polymorphic[k][s];
    }
}

// Writes every field, those the caller never filled included. differentiateSite therefore resets
// the variance components and theta of slot s to zero, and running it after thetaSite would lose
// them.
void storeSiteValues(const SiteAlleleValues& values, int s, SiteAlleleStats& stats) {
    stats.df[s] = values.df;
    for (int k = 1; k <= N_ALLELES; ++k) {
        stats.pbar[k][s] = values.pbar[k];
        stats.fstAllele[k][s] = values.fstAllele[k];
        stats.chiSq[k][s] = values.chiSq[k];
        stats.prob[k][s] = values.prob[k];
        stats.hetSum[k][s] = values.hetSum[k];
        stats.varA[k][s] = values.varA[k];
        stats.varB[k][s] = values.varB[k];
        stats.varC[k][s] = values.varC[k];
        stats.thetaAllele[k][s] = values.thetaAllele[k];
        stats.polymorphic[k][s] = values.polymorphic[k];
    }
}

// Leaves hetSum and the variance components in values untouched, so a reused object may still hold
// another site's.
void loadPrintedValues(const SiteAlleleStats& stats, int s, SiteAlleleValues& values) {
    values.df = stats.df[s];
    for (int k = 1; k <= N_ALLELES; ++k) {
        values.pbar[k] = stats.pbar[k][s];
        values.chiSq[k] = stats.chiSq[k][s];
        values.prob[k] = stats.prob[k][s];
        values.fstAllele[k] = stats.fstAllele[k][s];
        values.thetaAllele[k] = stats.thetaAllele[k][s];
        values.polymorphic[k] = stats.polymorphic[k][s];
    }
}

int differentiateSite(const AlleleFreqs& freq, const AlleleHets& het, const PopSiteInts& nScored, int nPop, int s,
                      const SiteSizes& sizes, bool reportMode, SiteAlleleStats& stats, double& fstW) {
    SiteCopy copy;
    copySite(freq, &het, nScored, nPop, s, copy);
    SiteScratch scratch;
    sizeSiteScratch(scratch, nPop);
    SiteAlleleValues values{};
    const int m = differentiateAt(copy.view, sizes, ALL_ALLELES, reportMode, scratch, values, fstW);
    storeSiteValues(values, s, stats);
    return m;
}

bool thetaSite(const AlleleFreqs& freq, const PopSiteInts& nScored, int nPop, int s, const SiteSizes& sizes,
               SiteAlleleStats& stats, double& sumA, double& sumB, double& sumC, double& theta) {
    SiteCopy copy;
    copySite(freq, nullptr, nScored, nPop, s, copy);
    SiteAlleleValues values{};
    valuesOfSite(stats, s, values);
    values.df = stats.df[s];
    // These are loaded only to survive the store below, which would otherwise overwrite the Fst
    // side's results with zeros.
    for (int k = 1; k <= N_ALLELES; ++k) {
        values.fstAllele[k] = stats.fstAllele[k][s];
        values.chiSq[k] = stats.chiSq[k][s];
        values.prob[k] = stats.prob[k][s];
    }
    const bool finite = thetaAt(copy.view, sizes, ALL_ALLELES, values, sumA, sumB, sumC, theta);
    storeSiteValues(values, s, stats);
    return finite;
}

} // namespace zelvora
