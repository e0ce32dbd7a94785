// Per-site, per-allele differentiation statistics: Wright's Fst with its
// chi-square test, and the Weir-Cockerham theta.
#pragma once

#include <cstdio>
#include <vector>

#include "base/input_reader.hpp"
#include "base/run_data.hpp"

namespace zelvora {

template <typename T>
using AlleleSiteSlots = Slots<Slots<T, MAX_SITES>, N_ALLELES>; // [allele][site]

// Working table of one call: every cell starts at zero.
struct SiteAlleleStats {
    AlleleSiteSlots<double> pbar;
    AlleleSiteSlots<double> fstAllele;
    AlleleSiteSlots<double> chiSq;
    AlleleSiteSlots<double> prob;
    AlleleSiteSlots<double> hetSum;
    AlleleSiteSlots<double> varA;
    AlleleSiteSlots<double> varB;
    AlleleSiteSlots<double> varC;
    AlleleSiteSlots<double> thetaAllele;
    AlleleSiteSlots<bool> polymorphic; // one decision, shared by the Fst and theta stages
    Slots<double, MAX_SITES> df;
};

// Every table of the call sized to nSites sites, zeroes everywhere.
void sizeSiteAlleleStats(SiteAlleleStats& stats, int nSites);

// An allele is present at a site, and gets its line in the report and its row in the alleles
// table, when some scored gene copy carries it (a NaN pbar, of a site nobody is scored at, fails).
inline bool allelePresent(const SiteAlleleStats& stats, int k, int s) { return stats.pbar[k][s] > 0; }

// Sample sizes of one site; nbar, rn and nc serve both stages.
struct SiteSizes {
    double r;    // number of populations, those without a scored individual included
    double N;    // scored individuals
    double SS;   // sum of squared scored counts
    double nbar;
    double rn;   // r * nbar: the divisor of the pooled quantities
    double nc;
};

// Running totals of one call.
struct FStatTotals {
    double totalFst;
    double totalA;
    double totalB;
    double totalC;
};

SiteSizes siteSizes(const PopSiteInts& nScored, int nPop, int s);

// One site as the statistics read it: per allele the frequencies and heterozygote counts of
// populations 1..nPop, and per population its scored individuals (every array indexed from 1).
struct SiteView {
    int nPop;
    const double* freq[N_ALLELES + 1]; // freq[k][p]
    const int* het[N_ALLELES + 1];     // het[k][p]
    const int* nScored;                // nScored[p]
};

// The per-allele values of one site; every cell starts at zero.
struct SiteAlleleValues {
    double pbar[N_ALLELES + 1];
    double fstAllele[N_ALLELES + 1];
    double chiSq[N_ALLELES + 1];
    double prob[N_ALLELES + 1];
    double hetSum[N_ALLELES + 1];
    double varA[N_ALLELES + 1];
    double varB[N_ALLELES + 1];
    double varC[N_ALLELES + 1];
    double thetaAllele[N_ALLELES + 1];
    bool polymorphic[N_ALLELES + 1];
    double df;
};

// Keeps one site's values, every allele, in slot s of the stats.
void storeSiteValues(const SiteAlleleValues& values, int s, SiteAlleleStats& stats);

// What the report and the alleles table print of site s, every allele, from the stats.
void loadPrintedValues(const SiteAlleleStats& stats, int s, SiteAlleleValues& values);

// Room the site formulas work in, for populations 1..nPop: one per caller (a thread).
struct SiteScratch {
    std::vector<int> scoredPop;
    std::vector<double> ni;
    std::vector<double> share;
};
void sizeSiteScratch(SiteScratch& scratch, int nPop);

// The alleles a site's formulas look at, in allele order: all five, or only those known to be
// polymorphic (the others add nothing: their components are zero and they count in no sum).
struct AlleleList {
    int count;
    int allele[N_ALLELES];
};
inline constexpr AlleleList ALL_ALLELES = {N_ALLELES, {1, 2, 3, 4, 5}};

SiteSizes siteSizesOf(const int* nScored, int nPop);

// The Fst side of one site over the alleles listed; returns m and the site's Fst(w) in fstW.
int differentiateAt(const SiteView& site, const SiteSizes& sizes, const AlleleList& alleles, bool reportMode,
                    SiteScratch& scratch, SiteAlleleValues& values, double& fstW);

// The theta side of one site (after differentiateAt, whose pbar, hetSum and polymorphic it reads).
bool thetaAt(const SiteView& site, const SiteSizes& sizes, const AlleleList& alleles, SiteAlleleValues& values,
             double& sumA, double& sumB, double& sumC, double& theta);

// The theta of summed components: UNDEFINED when a sum is not finite or when the denominator
// is zero up to the rounding of its terms (sumA + sumB + sumC cancels to a few ulps of their size).
double thetaOfSums(double sumA, double sumB, double sumC);

// Fst side of site s; returns m, the number of polymorphic alleles, and the site's Fst(w) in fstW.
int differentiateSite(const AlleleFreqs& freq, const AlleleHets& het, const PopSiteInts& nScored, int nPop, int s,
                      const SiteSizes& sizes, bool reportMode, SiteAlleleStats& stats, double& fstW);

// Theta side of site s: variance components of every polymorphic allele, summed into the
// site's theta. Returns false when the components are not finite (the site then stays out
// of the totals and its theta is UNDEFINED).
bool thetaSite(const AlleleFreqs& freq, const PopSiteInts& nScored, int nPop, int s, const SiteSizes& sizes,
               SiteAlleleStats& stats, double& sumA, double& sumB, double& sumC, double& theta);

// The report-mode pass's per-allele values and totals, kept for the tables.
struct ReportPass {
    SiteAlleleStats stats;
    FStatTotals totals;
};

// The site's share of the overall Fst(w), in percent; UNDEFINED when the overall Fst(w) is 0.
double sharePercent(double siteFst, double totalFst);

// The F-statistics report in its three parts: the header, a site's block (its values, and its
// frequencies in `site`, against the overall Fst(w) its share is of), and the averages.
void writeReportHeader(std::FILE* out, const SiteList& sites, const PopulationList& populations);
void writeReportSite(std::FILE* out, const SiteList& sites, int s, const SiteAlleleValues& values,
                     const SiteView& site, double totalFst, double obsFst, double obsTheta);
void writeReportAverages(std::FILE* out, int nSites, const FStatTotals& totals);

// The F-statistics report of a data set: header, one block per site, the averages.
void writeFStatisticsReport(std::FILE* outFile, const SiteList& sites, const PopulationList& populations,
                            const AlleleFreqs& freq, const SiteAlleleStats& stats, const FStatTotals& totals,
                            const ObservedValues& observed);

// The report pass over the run's tables: probabilities, the F-statistics report in outFile, and
// a copy of its per-allele values and totals in *keep when one is given. Returns the observed
// values.
ObservedValues reportPass(const SiteList& sites, const PopulationList& populations, const AlleleTable& alleles,
                          std::FILE* outFile, ReportPass* keep = nullptr);

// The silent pass over a shuffled data set's tables: its values only, returned.
SilentValues silentPass(const SiteList& sites, const PopulationList& populations, const AlleleTable& alleles);

// The first pass of a run, one call for the driver, the tests, the fuzz target and the
// benchmarks: the input read into the run's genotypes (its unknown characters reported on the
// console and in outFile) and the report pass over them on `threads` threads, which keeps the
// observed values in tables.observed and what the sites table needs in tables.summaries (the same
// bytes for every number of threads). The tables are those of a run just reset (or sized by
// sizeRunData and sizeSiteGenotypes). When keep is given it also gets every site's per-allele
// values and the totals. False, the reason in fault, when the input cannot be used.
bool firstPass(std::FILE* inFile, std::FILE* outFile, RunData& tables, ReportPass* keep, InputFault& fault,
               int threads);
bool firstPass(std::FILE* inFile, std::FILE* outFile, RunData& tables, ReportPass* keep, InputFault& fault);

} // namespace zelvora
