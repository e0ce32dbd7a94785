#include "fstats/fstats.hpp"
#include "input/genotype_codes.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

double sharePercent(double siteFst, double totalFst) { return ratioOrUndefined(siteFst, totalFst) * 100; }

static void writeHeader(std::FILE* out, int nPop, const PopNames& popName, const PopInts& sampleSize) {
    static const char* const RULE = "------------------------------------------------------------ \n";
    std::fprintf(out, "%s\n", siteList.title.data());
    std::fprintf(out, "%s", RULE);
    std::fprintf(out, " The following populations (sample sizes) are to be analyzed \n");
    std::fprintf(out, "%s", RULE);
    std::fprintf(out, "\n");
    std::fprintf(out, " Population name\t(sample size) \n\n");
    for (int p = 1; p <= nPop; ++p) std::fprintf(out, " %s\t\t\t\t(%d)\n", popName[p].data(), sampleSize[p]);
    std::fprintf(out, " Number of Segregating sites found: %i\t\n", siteList.nSites);
    std::fprintf(out, "%s", RULE);
    std::fprintf(out, "%s", RULE);
    std::fprintf(out, "\n nuc   pbar   chi-sq.(df)   prob.   Fst(w)   Theta");
    for (int p = 1; p <= nPop; ++p) std::fprintf(out, "      %s", popName[p].data());
}

static void writeSite(std::FILE* out, int s, const AlleleFreqs& freq, int nPop, const SiteAlleleStats& stats,
                      double totalFst) {
    // Sites of two contigs may share a position: a run from VCF names the contig as well.
    if (const char* contig = contigOf(siteList.contigs, s))
        std::fprintf(out, "\n\nsegsite:%s:%d  ", contig, siteList.sitePos[s]);
    else
        std::fprintf(out, "\n\nsegsite:%d  ", siteList.sitePos[s]);
    for (int k = 1; k <= N_ALLELES; ++k) {
        if (!allelePresent(stats, k, s)) continue;
        std::fprintf(out, "\n %c %8.4f %8.4f(%2.0f) %8.4f %8.4f %8.4f", ALLELE_LETTERS[k], stats.pbar[k][s],
                     stats.chiSq[k][s], stats.df[s], stats.prob[k][s], stats.fstAllele[k][s],
                     printable(stats.thetaAllele[k][s]));
        for (int p = 1; p <= nPop; ++p) std::fprintf(out, "%8.4f", freq[k][p][s]);
    }
    std::fprintf(out, "\nThis site accounts for %.1f %% of overall variation",
                 printable(sharePercent(siteResults.obsFst[s], totalFst)));
    std::fprintf(out, "\n                                                   %8.4f%8.4f", printable(siteResults.obsFst[s]),
                 printable(siteResults.obsTheta[s]));
}

void writeFStatisticsReport(std::FILE* outFile, const AlleleFreqs& freq, int nPop, const PopNames& popName,
                            const PopInts& sampleSize, const SiteAlleleStats& stats, const FStatTotals& totals) {
    writeHeader(outFile, nPop, popName, sampleSize);
    for (int s = 1; s <= siteList.nSites; ++s) writeSite(outFile, s, freq, nPop, stats, totals.totalFst);
    double averageFst = ratioOrUndefined(totals.totalFst, static_cast<double>(siteList.nSites));
    double overallTheta = thetaOfSums(totals.totalA, totals.totalB, totals.totalC);
    std::fprintf(outFile, "\n\nAverage over all segregating sites: %8.4f%8.4f", printable(averageFst),
                 printable(overallTheta));
}

} // namespace zelvora
