/*
 * Runs the F-statistics over a data set and hands back the observed values. One route walks an
 * allele table held in memory, with or without a report; the other reads an input file, lets the
 * site pass print the report, and works the per-allele values out again only if the caller wants
 * them. Both add their totals in site order on one thread.
 */
#include "fstats/fstats.hpp"

#include <utility>

#include "fstats/site_pass.hpp"
#include "base/allele_table.hpp"

namespace zelvora {

void sizeSiteAlleleStats(SiteAlleleStats& stats, int nSites) {
    // Pointers to the tables of one shape let a single loop size them; polymorphic and df have
    // other types and are sized on their own.
    AlleleSiteSlots<double>* const tables[] = {&stats.pbar, &stats.fstAllele, &stats.chiSq, &stats.prob, &stats.hetSum,
                                               &stats.varA, &stats.varB, &stats.varC, &stats.thetaAllele};
    for (AlleleSiteSlots<double>* table : tables)
        for (auto& row : *table) sizeSlots(row, nSites);
    for (auto& row : stats.polymorphic) sizeSlots(row, nSites);
    sizeSlots(stats.df, nSites);
}

namespace {

// One pass over the sites: per site its Fst(w) and theta into fst and theta, where an allele
// varies. In report mode also the probabilities and the totals, returned with the per-allele values.
void passOverSites(const SiteList& sites, const PopulationList& populations, const AlleleTable& alleles,
                   bool reportMode, SiteValues& fst, SiteValues& theta, SiteAlleleStats& stats, FStatTotals& totals) {
    const int nPop = populations.nPop;
    // Only a run above MAX_SITES is sized here; a smaller one uses the slots as they were
    // constructed. Sizing has to come before the loop, which writes to slot s of fst and theta.
    if (sites.nSites > MAX_SITES) {
        sizeSiteAlleleStats(stats, sites.nSites);
        sizeSlots(fst, sites.nSites);
        sizeSlots(theta, sites.nSites);
    }
    for (int s = 1; s <= sites.nSites; ++s) {
        SiteSizes sizes = siteSizes(alleles.nScored, nPop, s);
        double fstW = 0.0;
        // This comes before thetaSite, which is handed the same stats and sizes: theta's formulas
        // start from the mean frequencies and polymorphic flags.
        int m = differentiateSite(alleles.freq, alleles.het, alleles.nScored, nPop, s, sizes, reportMode, stats, fstW);
        // With no polymorphic allele, fst[s] and theta[s] keep the values they came with.
        if (m > 0) {
            fst[s] = fstW;
            if (reportMode) totals.totalFst += fstW;
        }
        double sumA = 0.0, sumB = 0.0, sumC = 0.0, siteTheta = 0.0;
        bool finite = thetaSite(alleles.freq, alleles.nScored, nPop, s, sizes, stats, sumA, sumB, sumC, siteTheta);
        // A site whose components are not finite stays out of all three totals, since one NaN
        // would make the overall theta undefined.
        if (finite) {
            totals.totalA += sumA;
            totals.totalB += sumB;
            totals.totalC += sumC;
        }
        if (m > 0) theta[s] = siteTheta;
    }
}

} // namespace

// The report is written before stats is moved into keep, because the move leaves stats without
// dependable contents. A null keep drops the per-allele values and totals.
ObservedValues reportPass(const SiteList& sites, const PopulationList& populations, const AlleleTable& alleles,
                          std::FILE* outFile, ReportPass* keep) {
    ObservedValues observed;
    SiteAlleleStats stats{};
    FStatTotals totals{};
    passOverSites(sites, populations, alleles, true, observed.obsFst, observed.obsTheta, stats, totals);
    writeFStatisticsReport(outFile, sites, populations, alleles.freq, stats, totals, observed);
    if (keep != nullptr) {
        keep->stats = std::move(stats);
        keep->totals = totals;
    }
    return observed;
}

// Stats and totals are only working room here and are dropped on return.
SilentValues silentPass(const SiteList& sites, const PopulationList& populations, const AlleleTable& alleles) {
    SilentValues values;
    SiteAlleleStats stats{};
    FStatTotals totals{};
    passOverSites(sites, populations, alleles, false, values.runFst, values.runTheta, stats, totals);
    return values;
}

namespace {

// The report pass's per-allele values of every site, for a caller that asks for them.
void keepSiteValues(const RunData& tables, ReportPass& keep) {
    const int nSites = tables.sites.nSites;
    sizeSiteAlleleStats(keep.stats, nSites);
    SiteData data;
    sizeSiteData(data, tables.populations.nPop);
    SiteOutcome outcome;
    SiteAlleleStats& stats = keep.stats;
    keep.totals = FStatTotals{};
    for (int s = 1; s <= nSites; ++s) {
        siteDataOfGenotypes(tables.genotypes, tables.populations, s, data);
        analyseSite(data, true, outcome);
        const SiteAlleleValues& values = outcome.values;
        storeSiteValues(values, s, stats);
        if (outcome.m > 0) keep.totals.totalFst += outcome.fstW;
        if (outcome.finite) {
            keep.totals.totalA += outcome.sumA;
            keep.totals.totalB += outcome.sumB;
            keep.totals.totalC += outcome.sumC;
        }
    }
}

} // namespace

// A failed read returns false before the report pass starts. On success, tables holds the
// genotypes that both the report pass and keepSiteValues read.
bool firstPass(std::FILE* inFile, std::FILE* outFile, RunData& tables, ReportPass* keep, InputFault& fault,
               int threads) {
    if (!readInputFile(inFile, outFile, tables.sites, tables.populations, tables.genotypes, fault, threads))
        return false;
    reportPassOverRun(tables, outFile, threads);
    if (keep != nullptr) keepSiteValues(tables, *keep);
    return true;
}

bool firstPass(std::FILE* inFile, std::FILE* outFile, RunData& tables, ReportPass* keep, InputFault& fault) {
    return firstPass(inFile, outFile, tables, keep, fault, 1);
}

} // namespace zelvora
