#include "tables/alleles_table.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/site_blocks.hpp"
#include "fstats/site_pass.hpp"
#include "numeric/undefined_value.hpp"
#include "base/genotype_codes.hpp"
#include "tables/detail/column_names.hpp"
#include "tables/table_row.hpp"

namespace zelvora {

namespace {

constexpr const char* ALLELE_COLUMNS[] = {"site", "position", "allele", "pbar", "chi_square",
                                          "df", "prob", "fst", "theta"};

bool writeHeader(std::FILE* file, int nPop, const PopNames& popName, bool withContigs) {
    FrequencyColumnNames names{};
    frequencyColumnNames(nPop, popName, names);
    TableRow row;
    startRow(row);
    if (withContigs) addField(row, "chrom");
    for (const char* name : ALLELE_COLUMNS) addField(row, name);
    for (int p = 1; p <= nPop; ++p) addField(row, names[p].data());
    return writeRow(file, row);
}

// The report prints 0.0000 for what was not computed; here that is NA: an allele that does
// not vary at the site has no Fst, no chi-square and no theta, and a population without a
// scored individual has no frequency.
double computedOnly(bool computed, double value) { return computed ? value : UNDEFINED; }

// The rows of site s: one per allele present, its values and its population's frequencies.
bool writeSiteRows(std::FILE* file, TableRow& row, int s, int position, const char* contig,
                   const SiteAlleleValues& values, const SiteView& site) {
    bool written = true;
    for (int k = 1; k <= N_ALLELES; ++k) {
        if (!(values.pbar[k] > 0)) continue; // absent (allelePresent)
        const bool varies = values.polymorphic[k];
        const char allele[2] = {ALLELE_LETTERS[k], '\0'};
        startRow(row);
        if (contig != nullptr) addField(row, contig);
        addField(row, s);
        addField(row, position);
        addField(row, allele);
        addField(row, values.pbar[k]);
        addField(row, computedOnly(varies, values.chiSq[k]));
        addField(row, values.df);
        addField(row, computedOnly(varies, values.prob[k]));
        addField(row, computedOnly(varies, values.fstAllele[k]));
        addField(row, computedOnly(varies, values.thetaAllele[k]));
        for (int p = 1; p <= site.nPop; ++p) addField(row, computedOnly(site.nScored[p] > 0, site.freq[k][p]));
        written = writeRow(file, row) && written;
    }
    return written;
}

} // namespace

bool writeAllelesTable(std::FILE* file, int nSites, const Slots<int, MAX_SITES>& sitePos, int nPop,
                       const PopNames& popName, const AlleleTable& alleles, const SiteAlleleStats& stats,
                       const SiteContigs* contigs) {
    const bool withContigs = contigs != nullptr && !contigs->ofSite.empty();
    bool written = writeHeader(file, nPop, popName, withContigs);
    TableRow row;
    SiteAlleleValues values{};
    SiteView site{};
    site.nPop = nPop;
    std::vector<double> freq[N_ALLELES + 1];
    std::vector<int> nScored(static_cast<std::size_t>(nPop) + 1, 0);
    for (int p = 1; p <= nPop; ++p) nScored[static_cast<std::size_t>(p)] = alleles.nScored[p][1];
    site.nScored = nScored.data();
    for (int s = 1; s <= nSites; ++s) {
        loadPrintedValues(stats, s, values);
        for (int p = 1; p <= nPop; ++p) nScored[static_cast<std::size_t>(p)] = alleles.nScored[p][s];
        for (int k = 1; k <= N_ALLELES; ++k) {
            freq[k].assign(static_cast<std::size_t>(nPop) + 1, 0.0);
            for (int p = 1; p <= nPop; ++p) freq[k][static_cast<std::size_t>(p)] = alleles.freq[k][p][s];
            site.freq[k] = freq[k].data();
        }
        written = writeSiteRows(file, row, s, sitePos[s], withContigs ? contigOf(*contigs, s) : nullptr, values, site) &&
                  written;
    }
    return written;
}

bool writeAllelesTableOfRun(std::FILE* file, const RunData& run, const SiteSource& source, int threads) {
    const int nPop = run.populations.nPop;
    const bool withContigs = !run.sites.contigs.ofSite.empty();
    bool written = writeHeader(file, nPop, run.populations.popName, withContigs);
    // A site's rows: an allele's with a frequency per population (two alleles at most sites).
    const std::size_t siteBytes = 2 * (120 + 12 * static_cast<std::size_t>(nPop));
    const int blockSites = printedBlockSites(siteBytes);
    // No more threads (each with its room) than blocks of sites to share out.
    threads = std::max(1, std::min(threads, (run.sites.nSites + blockSites - 1) / blockSites));
    std::vector<SiteData> room(static_cast<std::size_t>(threads));
    for (SiteData& data : room) sizeSiteData(data, nPop);
    std::vector<TableRow> rows(static_cast<std::size_t>(threads));
    // A block held in memory cannot fail a write but for want of memory; the file's own failures
    // are counted where its blocks are written, and by its error flag.
    std::atomic<bool> rowsWritten{true};
    const bool printed = printSitesInOrder(threads, run.sites.nSites, blockSites, file,
                                           [&](int t, int first, int last, std::FILE* out) {
        SiteData& data = room[static_cast<std::size_t>(t)];
        SiteOutcome outcome;
        bool ok = true;
        for (int s = first; s <= last; ++s) {
            source(t, s, data);
            analyseSite(data, true, outcome);
            ok = writeSiteRows(out, rows[static_cast<std::size_t>(t)], s, run.sites.sitePos[s],
                               contigOf(run.sites.contigs, s), outcome.values, data.view) &&
                 ok;
        }
        if (!ok) rowsWritten = false;
    });
    return written && printed && rowsWritten && std::ferror(file) == 0;
}

} // namespace zelvora
