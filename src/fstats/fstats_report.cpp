/*
 * Writes the F-statistics report as text: a header, one block per site and the closing averages.
 * The three part writers can be called one by one, in that order, or through
 * writeFStatisticsReport, which draws each site's values and frequencies out of the run's tables
 * first. The overall Fst(w) total must be complete before the first site is written, because each
 * block states its site's share of it. Undefined results pass through printable on their way to
 * the text.
 */
#include "fstats/fstats.hpp"
#include "base/genotype_codes.hpp"
#include "numeric/fixed_format.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

// totalFst is a sum over sites, not an average: a site at 0.05 of a total of 0.2 accounts for 25
// percent. An undefined ratio is a NaN and stays one through the multiplication.
double sharePercent(double siteFst, double totalFst) { return ratioOrUndefined(siteFst, totalFst) * 100; }

void writeReportHeader(std::FILE* out, const SiteList& sites, const PopulationList& populations) {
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
    // The column heads end without a newline, as each site's block and the averages begin with
    // their own.
    std::fprintf(out, "\n nuc   pbar   chi-sq.(df)   prob.   Fst(w)   Theta");
    for (int p = 1; p <= nPop; ++p) std::fprintf(out, "      %s", popName[p].data());
}

void writeReportSite(std::FILE* out, const SiteList& sites, int s, const SiteAlleleValues& values,
                     const SiteView& site, double totalFst, double obsFst, double obsTheta) {
    // The site's lines are put together first and written in one piece.
    TextPieces text;
    // Starting room of 512 characters plus two allele lines, each with 8 characters per population
    // to match the %8.4f below: 10 populations give 512 + 2 * 144 = 800.
    text.room.resize(512 + 2 * (64 + 8 * static_cast<std::size_t>(site.nPop)));
    // Sites of two contigs may share a position: a run from VCF names the contig as well.
    if (const char* contig = contigOf(sites.contigs, s))
        appendText(text, "\n\nsegsite:%s:%d  ", contig, sites.sitePos[s]);
    else
        appendText(text, "\n\nsegsite:%d  ", sites.sitePos[s]);
    for (int k = 1; k <= N_ALLELES; ++k) {
        // Written as a negation so that a NaN pbar is skipped too, which a test for pbar <= 0
        // would let through. An allele carried by every copy does get its line, with chi-square,
        // probability and Fst at zero.
        if (!(values.pbar[k] > 0)) continue; // absent (allelePresent)
        appendText(text, "\n %c %8.4f %8.4f(%2.0f) %8.4f %8.4f %8.4f", ALLELE_LETTERS[k], values.pbar[k],
                   values.chiSq[k], values.df, values.prob[k], values.fstAllele[k], printable(values.thetaAllele[k]));
        for (int p = 1; p <= site.nPop; ++p) appendText(text, "%8.4f", site.freq[k][p]);
    }
    appendText(text, "\nThis site accounts for %.1f %% of overall variation", printable(sharePercent(obsFst, totalFst)));
    appendText(text, "\n                                                   %8.4f%8.4f", printable(obsFst),
               printable(obsTheta));
    // Sent by its length, since the room may be larger than the text.
    std::fwrite(text.room.data(), 1, text.length, out);
}

void writeReportAverages(std::FILE* out, int nSites, const FStatTotals& totals) {
    double averageFst = ratioOrUndefined(totals.totalFst, static_cast<double>(nSites));
    // A ratio of the summed components, not a mean of the sites' thetas, whereas the Fst beside it
    // is a plain mean over all nSites sites.
    double overallTheta = thetaOfSums(totals.totalA, totals.totalB, totals.totalC);
    printText(out, "\n\nAverage over all segregating sites: %8.4f%8.4f", printable(averageFst),
                 printable(overallTheta));
}

void writeFStatisticsReport(std::FILE* outFile, const SiteList& sites, const PopulationList& populations,
                            const AlleleFreqs& freq, const SiteAlleleStats& stats, const FStatTotals& totals,
                            const ObservedValues& observed) {
    const int nPop = populations.nPop;
    writeReportHeader(outFile, sites, populations);
    SiteAlleleValues values{};
    // Only nPop and freq are filled in; het and nScored stay null, which works because
    // writeReportSite does not read them.
    SiteView site{};
    site.nPop = nPop;
    std::vector<double> column[N_ALLELES + 1];
    for (int s = 1; s <= sites.nSites; ++s) {
        loadPrintedValues(stats, s, values);
        for (int k = 1; k <= N_ALLELES; ++k) {
            column[k].assign(static_cast<std::size_t>(nPop) + 1, 0.0);
            for (int p = 1; p <= nPop; ++p) column[k][static_cast<std::size_t>(p)] = freq[k][p][s];
            // Taken again for each site, after the assign that may have moved the column's
            // storage.
            site.freq[k] = column[k].data();
        }
        writeReportSite(outFile, sites, s, values, site, totals.totalFst, observed.obsFst[s], observed.obsTheta[s]);
    }
    writeReportAverages(outFile, sites.nSites, totals);
}

} // namespace zelvora
