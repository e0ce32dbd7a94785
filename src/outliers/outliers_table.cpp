/*
 * Writes the outlier test's results as a tab-separated table with a row per site, and as a short
 * text summary. The table's rows are formatted in blocks on several threads and handed to
 * printSitesInOrder. The summary needs the counts that summaryOfRun gathers from the site
 * summaries first, which writeOutlierSummary then joins with the fit and the scores.
 */
#include "outliers/outliers_table.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "fstats/uncorrected_components.hpp"
#include "base/site_blocks.hpp"
#include "tables/table_row.hpp"

namespace zelvora {

OutlierSummary summaryOfRun(const SiteSummaries& summaries, int nSites, const OutlierOptions& options,
                            int unmatchedLines) {
    OutlierSummary summary;
    summary.nSites = nSites;
    // Codes above 5 are counted in the last slot, which keeps the index inside the six entries of
    // leftOut.
    for (int s = 1; s <= nSites; ++s) ++summary.leftOut[std::min<int>(summaries.uncorrectedCase[s], 5)];
    summary.unmatchedLines = unmatchedLines;
    summary.qThreshold = options.qThreshold;
    summary.minHe = options.minHe;
    return summary;
}

bool writeOutliersTable(std::FILE* file, const SiteList& sites, const SiteSummaries& summaries,
                        const OutlierScores& scores, int threads) {
    const bool named = !sites.contigs.ofSite.empty();
    const int header = std::fprintf(file, "%sposition\the\tt1\tt2\tfst_u\tin_fit\tp_right\tp_two_sided\tq\toutlier\n",
                                    named ? "chrom\t" : "");
    const int nSites = sites.nSites;
    // No more threads than blocks, rounded up: one site past a full block allows two. With no
    // sites the outer max still leaves one thread, so rows is never empty.
    threads = std::max(1, std::min(threads, (nSites + SITE_BLOCK - 1) / SITE_BLOCK));
    // One row buffer per thread, picked by t, so that threads never format into the same one.
    std::vector<TableRow> rows(static_cast<std::size_t>(threads));
    // Atomic because several threads may report a failure; it only ever goes from true to false,
    // so their order does not matter.
    std::atomic<bool> rowsWritten{true};
    const auto print = [&](int t, int first, int last, std::FILE* out) {
        TableRow& row = rows[static_cast<std::size_t>(t)];
        bool written = true;
        for (int s = first; s <= last; ++s) {
            const std::size_t slot = static_cast<std::size_t>(s);
            startRow(row);
            // The chrom field must be present exactly when `named` put chrom in the header, or the
            // columns shift.
            if (const char* contig = contigOf(sites.contigs, s)) addField(row, contig);
            addField(row, sites.sitePos[s]);
            addField(row, summaries.expectedHet[s]);
            addField(row, summaries.uncorrectedT1[s]);
            addField(row, summaries.uncorrectedT2[s]);
            addField(row, scores.fstU[slot]);
            addField(row, static_cast<int>(scores.inFit[slot]));
            addField(row, scores.pRight[slot]);
            addField(row, scores.pTwoSided[slot]);
            addField(row, scores.q[slot]);
            if (scores.outlier[slot] > 1)
                addField(row, "NA");
            else
                addField(row, static_cast<int>(scores.outlier[slot]));
            // writeRow stands first so that the rows after a failed one are still attempted; the
            // other way round, && would skip them.
            written = writeRow(out, row) && written;
        }
        if (!written) rowsWritten = false;
    };
    const bool printed = printSitesInOrder(threads, nSites, SITE_BLOCK, file, print);
    return header > 0 && printed && rowsWritten && std::ferror(file) == 0;
}

void writeOutlierSummary(std::FILE* out, const char* indent, const OutlierFit& fit, const OutlierScores& scores,
                         const OutlierSummary& summary) {
    // This pi0 is the one over every scored site, not fit.pi0, which covers the fit sites alone.
    std::fprintf(out, "%sFst_u of the background: F-bar %.9g, degrees of freedom %.9g, pi0 %.6g\n", indent, fit.fBar,
                 fit.d, scores.pi0);
    std::fprintf(out, "%sSites fitted: %d (%d in the likelihood), trim points %.9g and %.9g\n", indent,
                 fit.sitesFitted, fit.inLikelihood, fit.trimLow, fit.trimHigh);
    if (fit.converged)
        std::fprintf(out, "%sRounds: %d, the outliers unchanged in the last\n", indent, fit.rounds);
    else
        std::fprintf(out, "%sRounds: %d, the limit: the outliers still changed\n", indent, fit.rounds);
    std::fprintf(out, "%sOutliers at q <= %g: %d high, %d low, of %d sites scored\n", indent, summary.qThreshold,
                 scores.high, scores.low, scores.scored);
    const int* why = summary.leftOut;
    // OneGenotype and NoDenominator share one figure: 3 and 2 sites print as 5. The He count comes
    // from the scores, since those sites have a defined Fst_u and so no reason in leftOut.
    std::fprintf(out,
                 "%sLeft out: %d with more than two alleles, %d with a gap allele, %d of one genotype, "
                 "%d scored in fewer than two populations, %d with He below %g\n",
                 indent, why[static_cast<int>(UncorrectedCase::MoreThanTwoAlleles)],
                 why[static_cast<int>(UncorrectedCase::GapAllele)],
                 why[static_cast<int>(UncorrectedCase::OneGenotype)] + why[static_cast<int>(UncorrectedCase::NoDenominator)],
                 why[static_cast<int>(UncorrectedCase::UnderTwoPopulations)], scores.belowMinHe, summary.minHe);
    // Zero is still printed, as it tells that every line matched; only -1, a run without such a
    // file, drops the line.
    if (summary.unmatchedLines >= 0)
        std::fprintf(out, "%sLines of the fit-sites file that name no site of the run: %d\n", indent,
                     summary.unmatchedLines);
}

} // namespace zelvora
