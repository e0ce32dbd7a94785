#include "fstats/fstats.hpp"

#include "input/allele_table.hpp"

namespace zelvora {

void sizeSiteAlleleStats(SiteAlleleStats& stats, int nSites) {
    AlleleSiteSlots<double>* const tables[] = {&stats.pbar, &stats.fstAllele, &stats.chiSq, &stats.prob, &stats.hetSum,
                                               &stats.varA, &stats.varB, &stats.varC, &stats.thetaAllele};
    for (AlleleSiteSlots<double>* table : tables)
        for (auto& row : *table) sizeSlots(row, nSites);
    for (auto& row : stats.polymorphic) sizeSlots(row, nSites);
    sizeSlots(stats.df, nSites);
}

// The program-wide results hold every site of the data set.
static void holdSites(SiteResults& results, int nSites) {
    if (results.runFst.size() > static_cast<std::size_t>(nSites)) return;
    const std::size_t slots = static_cast<std::size_t>(nSites) + 1;
    results.obsFst.resize(slots, 0.0);
    results.obsTheta.resize(slots, 0.0);
    results.runFst.resize(slots, 0.0);
    results.runTheta.resize(slots, 0.0);
}

void runFStatistics(const AlleleFreqs& freq, int nPop, const PopSiteInts& nScored, int permNo,
                    const PopNames& popName, std::FILE* outFile, const AlleleHets& het, const PopInts& sampleSize,
                    ReportPass* reportPass) {
    const bool reportMode = permNo == 0;
    SiteAlleleStats stats{};
    if (siteList.nSites > MAX_SITES) sizeSiteAlleleStats(stats, siteList.nSites);
    holdSites(siteResults, siteList.nSites);
    FStatTotals totals{};
    for (int s = 1; s <= siteList.nSites; ++s) {
        SiteSizes sizes = siteSizes(nScored, nPop, s);
        double fstW = 0.0;
        int m = differentiateSite(freq, het, nScored, nPop, s, sizes, reportMode, stats, fstW);
        if (m > 0) {
            siteResults.runFst[s] = fstW;
            if (reportMode) {
                siteResults.obsFst[s] = fstW;
                totals.totalFst += fstW;
            }
        }
        double sumA = 0.0, sumB = 0.0, sumC = 0.0, theta = 0.0;
        bool finite = thetaSite(freq, nScored, nPop, s, sizes, stats, sumA, sumB, sumC, theta);
        if (finite) {
            totals.totalA += sumA;
            totals.totalB += sumB;
            totals.totalC += sumC;
        }
        if (m > 0) {
            siteResults.runTheta[s] = theta;
            if (reportMode) siteResults.obsTheta[s] = theta;
        }
    }
    if (!reportMode) return;
    writeFStatisticsReport(outFile, freq, nPop, popName, sampleSize, stats, totals);
    if (reportPass != nullptr) {
        reportPass->stats = stats;
        reportPass->totals = totals;
    }
}

void reportPass(const PopulationList& populations, const AlleleTable& alleles, std::FILE* outFile, ReportPass* keep) {
    runFStatistics(alleles.freq, populations.nPop, alleles.nScored, 0, populations.popName, outFile, alleles.het,
                   populations.sampleSize, keep);
}

void silentPass(const PopulationList& populations, const AlleleTable& alleles) {
    runFStatistics(alleles.freq, populations.nPop, alleles.nScored, 1, populations.popName, nullptr, alleles.het,
                   populations.sampleSize);
}

bool firstPass(std::FILE* inFile, std::FILE* outFile, RunTables& tables, ReportPass* keep, InputFault& fault) {
    PopulationList& populations = tables.populations;
    if (!readInputFile(inFile, outFile, populations, tables.tally, fault)) return false;
    buildAlleleTable(tables.tally, populations.nPop, populations.sampleSize, siteList.nSites, tables.alleles);
    reportPass(populations, tables.alleles, outFile, keep);
    return true;
}

} // namespace zelvora
