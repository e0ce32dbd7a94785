#include "tables/alleles_table.hpp"

#include "numeric/undefined_value.hpp"
#include "input/genotype_codes.hpp"
#include "tables/column_names.hpp"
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

} // namespace

bool writeAllelesTable(std::FILE* file, int nSites, const Slots<int, MAX_SITES>& sitePos, int nPop,
                       const PopNames& popName, const AlleleTable& alleles, const SiteAlleleStats& stats,
                       const SiteContigs* contigs) {
    const bool withContigs = contigs != nullptr && !contigs->ofSite.empty();
    bool written = writeHeader(file, nPop, popName, withContigs);
    TableRow row;
    for (int s = 1; s <= nSites; ++s) {
        for (int k = 1; k <= N_ALLELES; ++k) {
            if (!allelePresent(stats, k, s)) continue;
            const bool varies = stats.polymorphic[k][s];
            const char allele[2] = {ALLELE_LETTERS[k], '\0'};
            startRow(row);
            if (withContigs) addField(row, contigOf(*contigs, s));
            addField(row, s);
            addField(row, sitePos[s]);
            addField(row, allele);
            addField(row, stats.pbar[k][s]);
            addField(row, computedOnly(varies, stats.chiSq[k][s]));
            addField(row, stats.df[s]);
            addField(row, computedOnly(varies, stats.prob[k][s]));
            addField(row, computedOnly(varies, stats.fstAllele[k][s]));
            addField(row, computedOnly(varies, stats.thetaAllele[k][s]));
            for (int p = 1; p <= nPop; ++p)
                addField(row, computedOnly(alleles.nScored[p][s] > 0, alleles.freq[k][p][s]));
            written = writeRow(file, row) && written;
        }
    }
    return written;
}

} // namespace zelvora
