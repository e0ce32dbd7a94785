#include "fstats/fstats.hpp"
#include "input/genotype_codes.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

double sharePercent(double siteFst, double totalFst) { return ratioOrUndefined(siteFst, totalFst) * 100; }

static void writeHeader(std::FILE* out, const SiteList& sites, const PopulationList& populations) {
    const int nPop = populations.nPop;
    const PopNames& popName = populations.popName;
    static const char* const RULE = "------------------------------------------------------------ \n";
    std::fprintf(out, "%s\n", sites.title.data());
    std::fprintf(out, "%s", RULE);
    std::fprintf(out, " The following populations (sample sizes) are to be analyzed \n");
    std::fprintf(out, "%s", RULE);
    std::fprintf(out, "\n");
    std::fprintf(out, " Population name\t(sample size) \n\n");
    for (int p = 1; p <= nPop; ++p) std::fprintf(out, " %s\t\t\t\t(%d)\n", popName[p].data(), populations.sampleSize[p]);
    std::fprintf(out, " Number of Segregating sites found: %i\t\n", sites.nSites);
    std::fprintf(out, "%s", RULE);
    std::fprintf(out, "%s", RULE);
    std::fprintf(out, "\n nuc   pbar   chi-sq.(df)   prob.   Fst(w)   Theta");
    for (int p = 1; p <= nPop; ++p) std::fprintf(out, "      %s", popName[p].data());
}

static void writeSite(std::FILE* out, const SiteList& sites, int s, const AlleleFreqs& freq, int nPop,
                      const SiteAlleleStats& stats, double totalFst, const ObservedValues& observed) {
    // Sites of two contigs may share a position: a run from VCF names the contig as well.
    if (const char* contig = contigOf(sites.contigs, s))
        std::fprintf(out, "\n\nsegsite:%s:%d  ", contig, sites.sitePos[s]);
    else
        std::fprintf(out, "\n\nsegsite:%d  ", sites.sitePos[s]);
    for (int k = 1; k <= N_ALLELES; ++k) {
        if (!allelePresent(stats, k, s)) continue;
        std::fprintf(out, "\n %c %8.4f %8.4f(%2.0f) %8.4f %8.4f %8.4f", ALLELE_LETTERS[k], stats.pbar[k][s],
                     stats.chiSq[k][s], stats.df[s], stats.prob[k][s], stats.fstAllele[k][s],
                     printable(stats.thetaAllele[k][s]));
        for (int p = 1; p <= nPop; ++p) std::fprintf(out, "%8.4f", freq[k][p][s]);
    }
    std::fprintf(out, "\nThis site accounts for %.1f %% of overall variation",
                 printable(sharePercent(observed.obsFst[s], totalFst)));
    std::fprintf(out, "\n                                                   %8.4f%8.4f", printable(observed.obsFst[s]),
                 printable(observed.obsTheta[s]));
}

void writeFStatisticsReport(std::FILE* outFile, const SiteList& sites, const PopulationList& populations,
                            const AlleleFreqs& freq, const SiteAlleleStats& stats, const FStatTotals& totals,
                            const ObservedValues& observed) {
    writeHeader(outFile, sites, populations);
    for (int s = 1; s <= sites.nSites; ++s)
        writeSite(outFile, sites, s, freq, populations.nPop, stats, totals.totalFst, observed);
    double averageFst = ratioOrUndefined(totals.totalFst, static_cast<double>(sites.nSites));
    double overallTheta = thetaOfSums(totals.totalA, totals.totalB, totals.totalC);
    std::fprintf(outFile, "\n\nAverage over all segregating sites: %8.4f%8.4f", printable(averageFst),
                 printable(overallTheta));
}

} // namespace zelvora
