/*
 * Gathers a run's per-site results into one set of columns, then prints them as tab-separated
 * rows. Collecting settles which values are undefined; writing works from the collected values
 * alone and derives the q-values from them. Those are ready before any row is printed, because a
 * site's q depends on the p-values of other sites; the threads that make the rows then only read
 * shared values. The header and the rows are built by separate code, so both must add the same
 * optional groups in the same order: contig, fixed columns, permutation, Hudson.
 */
#include "tables/sites_table.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "base/site_blocks.hpp"
#include "numeric/undefined_value.hpp"
#include "numeric/undefined_value.hpp"
#include "tables/q_values.hpp"
#include "tables/table_row.hpp"

namespace zelvora {

namespace {

// The column names are fixed: scripts and the plotting command look columns up by them.
constexpr const char* SITE_COLUMNS[] = {"site",    "position", "fst_w",    "theta",            "fst_w_share_pct",
                                        "theta_a", "theta_b",  "theta_c",  "n_scored",         "missing_fraction",
                                        "maf"};
// The order here must match the order of the calls in addPermutationFields, since nothing else
// ties a value to its name.
constexpr const char* PERMUTATION_COLUMNS[] = {
    "fst_w_perm_95",           "fst_w_perm_99",           "theta_perm_95",           "theta_perm_99",
    "fst_w_p",                 "theta_p",                 "fst_w_q",                 "theta_q",
    "fst_w_p_experimentwise",  "theta_p_experimentwise",  "fst_w_experimentwise_95", "fst_w_experimentwise_99",
    "theta_experimentwise_95", "theta_experimentwise_99"};

// The thresholds are floats and go through the float overload of addField, where a value that is
// not finite prints as NA.
constexpr float UNDEFINED_FLOAT = static_cast<float>(UNDEFINED);

// The shuffle maxima start at -1: a threshold still at -1 means no site value rose above
// the start in enough shuffles, which is no threshold at all.
float experimentwiseThreshold(float value) { return value == -1.0f ? UNDEFINED_FLOAT : value; }

// Every shuffle keeps the pooled frequencies, so a site that does not vary in the data varies in
// no shuffle: its points are zeros and its p-values 1 by definition, neither of them a test.
void leaveOutOfTheTest(PermutationSummary& perm, int s) {
    perm.fst95[s] = perm.fst99[s] = perm.theta95[s] = perm.theta99[s] = UNDEFINED_FLOAT;
    // benjaminiHochberg skips undefined p-values, so these sites do not count towards its m. With
    // 10 sites of which 6 vary, a smallest p of 0.01 gets a q of at most 0.06, where counting all
    // ten would allow 0.1.
    perm.fstP[s] = perm.thetaP[s] = UNDEFINED;
    perm.fstPExperimentwise[s] = perm.thetaPExperimentwise[s] = UNDEFINED;
}

bool writeHeader(std::FILE* file, bool permutationRan, bool withContigs, bool hudson) {
    TableRow row;
    startRow(row);
    if (withContigs) addField(row, "chrom");
    for (const char* name : SITE_COLUMNS) addField(row, name);
    if (permutationRan)
        for (const char* name : PERMUTATION_COLUMNS) addField(row, name);
    if (hudson)
        for (const char* name : {"hudson_fst", "hudson_num", "hudson_den"}) addField(row, name);
    return writeRow(file, row);
}

} // namespace

void addPermutationColumnNames(TableRow& row) {
    for (const char* name : PERMUTATION_COLUMNS) addField(row, name);
}

void addPermutationFields(TableRow& row, const PermutationSummary& perm, const SiteValues& fstQ,
                          const SiteValues& thetaQ, int r) {
    addField(row, perm.fst95[r]);
    addField(row, perm.fst99[r]);
    addField(row, perm.theta95[r]);
    addField(row, perm.theta99[r]);
    addField(row, perm.fstP[r]);
    addField(row, perm.thetaP[r]);
    addField(row, fstQ[r]);
    addField(row, thetaQ[r]);
    addField(row, perm.fstPExperimentwise[r]);
    addField(row, perm.thetaPExperimentwise[r]);
    // The four experimentwise thresholds belong to the whole test and not to row r, so they repeat
    // unchanged in every row.
    addField(row, experimentwiseThreshold(perm.fstExperimentwise95));
    addField(row, experimentwiseThreshold(perm.fstExperimentwise99));
    addField(row, experimentwiseThreshold(perm.thetaExperimentwise95));
    addField(row, experimentwiseThreshold(perm.thetaExperimentwise99));
}

// Leaves hudsonNum and hudsonDen untouched; a caller that wants those columns fills them itself.
void collectSitesTable(const RunData& run, const PermutationSummary* summary, SitesTableValues& values) {
    const SiteList& sites = run.sites;
    const ObservedValues& observed = run.observed;
    const SiteSummaries& summaries = run.summaries;
    values.nSites = sites.nSites;
    values.sitePos = sites.sitePos;
    values.contigs = sites.contigs;
    const int nSites = sites.nSites;
    for (SiteValues* column : {&values.fstW, &values.theta, &values.fstWSharePct, &values.thetaA, &values.thetaB,
                               &values.thetaC, &values.missingFraction, &values.maf})
        sizeSlots(*column, nSites);
    sizeSlots(values.nScored, nSites);
    values.permutationRan = summary != nullptr;
    // A copy, so that blanking sites below does not change the caller's summary.
    if (summary != nullptr) values.permutation = *summary;
    for (int s = 1; s <= sites.nSites; ++s) {
        // A site that does not vary still keeps its counts, maf and finite theta components; only
        // the measures and the test results are blanked.
        const bool varies = summaries.varies[s] != 0;
        values.fstW[s] = varies ? observed.obsFst[s] : UNDEFINED;
        values.theta[s] = varies ? observed.obsTheta[s] : UNDEFINED;
        values.fstWSharePct[s] = varies ? sharePercent(observed.obsFst[s], summaries.totalFst) : UNDEFINED;
        // As the totals take them: where one is not finite the site is out of the totals, all three NA.
        const bool finite = std::isfinite(summaries.thetaA[s]) && std::isfinite(summaries.thetaB[s]) &&
                            std::isfinite(summaries.thetaC[s]);
        values.thetaA[s] = finite ? summaries.thetaA[s] : UNDEFINED;
        values.thetaB[s] = finite ? summaries.thetaB[s] : UNDEFINED;
        values.thetaC[s] = finite ? summaries.thetaC[s] : UNDEFINED;
        values.nScored[s] = summaries.nScored[s];
        values.missingFraction[s] = summaries.missingFraction[s];
        values.maf[s] = summaries.maf[s];
        if (summary != nullptr && !varies) leaveOutOfTheTest(values.permutation, s);
    }
}

bool writeSitesTable(std::FILE* file, const SitesTableValues& values) { return writeSitesTable(file, values, 1); }

bool writeSitesTable(std::FILE* file, const SitesTableValues& values, int threads) {
    const PermutationSummary& perm = values.permutation;
    SiteValues fstQ{};
    SiteValues thetaQ{};
    sizeSlots(fstQ, values.nSites);
    sizeSlots(thetaQ, values.nSites);
    if (values.permutationRan) {
        // Fst(w) and theta are adjusted as two separate sets of tests, each with its own count of
        // defined p-values.
        benjaminiHochberg(values.nSites, perm.fstP, fstQ);
        benjaminiHochberg(values.nSites, perm.thetaP, thetaQ);
    }
    // hudsonNum alone decides whether the columns appear, so hudsonDen must be filled along with
    // it. Both are indexed by site number, so they need nSites + 1 elements, with element 0
    // unused.
    const bool hudson = !values.hudsonNum.empty();
    const bool header = writeHeader(file, values.permutationRan, !values.contigs.ofSite.empty(), hudson);
    // The division rounds up, so one site beyond a full block counts as a further block. The outer
    // max keeps one thread when there are no sites, so rows is never empty.
    threads = std::max(1, std::min(threads, (values.nSites + SITE_BLOCK - 1) / SITE_BLOCK));
    // One row buffer per thread, picked by t, so threads never share one and its memory is reused
    // from site to site.
    std::vector<TableRow> rows(static_cast<std::size_t>(threads));
    // Atomic because several threads may clear it; it is never set back to true.
    std::atomic<bool> rowsWritten{true};
    const bool printed = printSitesInOrder(threads, values.nSites, SITE_BLOCK, file, [&](int t, int first, int last, std::FILE* out) {
        TableRow& row = rows[static_cast<std::size_t>(t)];
        bool written = true;
        for (int s = first; s <= last; ++s) {
            startRow(row);
            // A null contig adds no field, so contigOf must give a name for every site exactly
            // when ofSite is not empty, the condition the header uses; otherwise the columns
            // shift.
            if (const char* contig = contigOf(values.contigs, s)) addField(row, contig);
            addField(row, s);
            addField(row, values.sitePos[s]);
            addField(row, values.fstW[s]);
            addField(row, values.theta[s]);
            addField(row, values.fstWSharePct[s]);
            addField(row, values.thetaA[s]);
            addField(row, values.thetaB[s]);
            addField(row, values.thetaC[s]);
            addField(row, values.nScored[s]);
            addField(row, values.missingFraction[s]);
            addField(row, values.maf[s]);
            if (values.permutationRan) {
                addPermutationFields(row, perm, fstQ, thetaQ, s);
            }
            if (hudson) {
                const std::size_t at = static_cast<std::size_t>(s);
                const double den = values.hudsonDen[at];
                // A zero or NaN denominator fails the comparison and gives NA, while the numerator
                // and denominator are still printed as they are. For example, 0.03 over 0.12
                // prints 0.25.
                addField(row, den > 0 ? values.hudsonNum[at] / den : UNDEFINED);
                addField(row, values.hudsonNum[at]);
                addField(row, den);
            }
            // writeRow stands first so that it runs even after an earlier failure; with the
            // operands swapped, && would skip the remaining rows of the block.
            written = writeRow(out, row) && written;
        }
        if (!written) rowsWritten = false;
    });
    // Rows printed into memory fail only for want of it; the file's own failures show in its flag.
    return header && printed && rowsWritten && std::ferror(file) == 0;
}

} // namespace zelvora
