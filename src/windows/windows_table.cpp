#include "windows/windows_table.hpp"

#include <charconv>

#include "fstats/block_jackknife.hpp"
#include "tables/number_text.hpp"
#include "tables/q_values.hpp"
#include "tables/sites_table.hpp"
#include "tables/table_row.hpp"

namespace zelvora {

namespace {

// The value columns are named as the sites table's, so that scripts and the plotting command
// read a window's statistics as they read a site's.
constexpr const char* WINDOW_COLUMNS[] = {"start", "end", "n_sites", "fst_w", "theta"};
// With the standard errors asked for, after every other column.
constexpr const char* WINDOW_JACKKNIFE_COLUMNS[] = {"theta_se", "theta_ci95_low", "theta_ci95_high"};

void addJackknifeFields(TableRow& row, const WindowValues& values, int w) {
    const double se = values.thetaSe[static_cast<std::size_t>(w)];
    addField(row, se);
    addField(row, values.theta[w] - CI95_Z * se);
    addField(row, values.theta[w] + CI95_Z * se);
}

// Window bounds pass an int past the last positions a contig can have.
void addBound(TableRow& row, std::int64_t value) {
    char text[NUMBER_TEXT_MAX + 1];
    *std::to_chars(text, text + NUMBER_TEXT_MAX, value).ptr = '\0';
    addField(row, text);
}

bool writeHeader(std::FILE* file, bool permutationRan, bool withContigs, bool jackknife, bool hudson) {
    TableRow row;
    startRow(row);
    if (withContigs) addField(row, "chrom");
    for (const char* name : WINDOW_COLUMNS) addField(row, name);
    if (permutationRan) addPermutationColumnNames(row);
    if (jackknife)
        for (const char* name : WINDOW_JACKKNIFE_COLUMNS) addField(row, name);
    if (hudson) addField(row, "hudson_fst");
    return writeRow(file, row);
}

} // namespace

bool writeWindowsTable(std::FILE* file, const WindowLayout& layout, const SiteContigs& contigs,
                       const WindowValues& values, const PermutationSummary* summary) {
    const int nWindows = layout.nWindows;
    SiteValues fstQ{};
    SiteValues thetaQ{};
    sizeSlots(fstQ, nWindows);
    sizeSlots(thetaQ, nWindows);
    if (summary != nullptr) {
        benjaminiHochberg(nWindows, summary->fstP, fstQ);
        benjaminiHochberg(nWindows, summary->thetaP, thetaQ);
    }
    const bool withContigs = !contigs.ofSite.empty();
    const bool jackknife = !values.thetaSe.empty();
    const bool hudson = !values.hudsonFst.empty();
    bool written = writeHeader(file, summary != nullptr, withContigs, jackknife, hudson);
    TableRow row;
    for (int w = 1; w <= nWindows; ++w) {
        const std::size_t at = static_cast<std::size_t>(w);
        startRow(row);
        if (withContigs) addField(row, contigs.name[static_cast<std::size_t>(layout.contig[at])].c_str());
        addBound(row, layout.start[at]);
        addBound(row, layout.end[at]);
        addField(row, values.nSites[at]);
        addField(row, values.fstW[w]);
        addField(row, values.theta[w]);
        if (summary != nullptr) addPermutationFields(row, *summary, fstQ, thetaQ, w);
        if (jackknife) addJackknifeFields(row, values, w);
        if (hudson) addField(row, values.hudsonFst[at]);
        written = writeRow(file, row) && written;
    }
    return written;
}

} // namespace zelvora
