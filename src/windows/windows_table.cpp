#include "windows/windows_table.hpp"

#include <charconv>
#include <cstring>

#include "fstats/block_jackknife.hpp"
#include "numeric/undefined_value.hpp"

#include "tables/number_text.hpp"
#include "tables/q_values.hpp"
#include "tables/sites_table.hpp"
#include "tables/table_row.hpp"

namespace zelvora {

namespace {

// The value columns are named as the sites table's, so that scripts and the plotting command
// read a window's statistics as they read a site's.
constexpr const char* WINDOW_COLUMNS[] = {"start", "end", "n_sites", "fst_w", "theta"};
// After every other column, so that scripts reading the columns before keep working.
constexpr const char* COMPONENT_COLUMNS[] = {"theta_num", "theta_den"};
// With the standard errors or Hudson's Fst asked for, after those.
constexpr const char* WINDOW_JACKKNIFE_COLUMNS[] = {"theta_se", "theta_ci95_low", "theta_ci95_high"};

// Window bounds pass an int past the last positions a contig can have.
void addBound(TableRow& row, std::int64_t value) {
    char text[NUMBER_TEXT_MAX + 1];
    *std::to_chars(text, text + NUMBER_TEXT_MAX, value).ptr = '\0';
    addField(row, text);
}

bool writeHeader(std::FILE* file, bool permutationRan, bool withContigs, bool withNames, const WindowValues& values) {
    TableRow row;
    startRow(row);
    if (withContigs) addField(row, "chrom");
    for (const char* name : WINDOW_COLUMNS) {
        addField(row, name);
        // An interval's name right after its bounds, as BED has it.
        if (withNames && std::strcmp(name, "end") == 0) addField(row, "name");
    }
    if (permutationRan) addPermutationColumnNames(row);
    for (const char* name : COMPONENT_COLUMNS) addField(row, name);
    if (!values.thetaSe.empty())
        for (const char* name : WINDOW_JACKKNIFE_COLUMNS) addField(row, name);
    if (!values.hudsonFst.empty()) addField(row, "hudson_fst");
    return writeRow(file, row);
}

// Window w's values, from n_sites on (w = 0: an interval without a site, every value NA).
void addWindowValues(TableRow& row, const WindowValues& values, const PermutationSummary* summary,
                     const SiteValues& fstQ, const SiteValues& thetaQ, int w) {
    addField(row, values.nSitesHeld[static_cast<std::size_t>(w)]);
    addField(row, values.fstW[w]);
    addField(row, values.theta[w]);
    if (summary != nullptr) addPermutationFields(row, *summary, fstQ, thetaQ, w);
    addField(row, values.thetaNum[w]);
    addField(row, values.thetaDen[w]);
    const std::size_t at = static_cast<std::size_t>(w);
    if (!values.thetaSe.empty()) {
        const double se = values.thetaSe[at];
        addField(row, se);
        addField(row, values.theta[w] - CI95_Z * se);
        addField(row, values.theta[w] + CI95_Z * se);
    }
    if (!values.hudsonFst.empty()) addField(row, values.hudsonFst[at]);
}

} // namespace

bool writeWindowsTable(std::FILE* file, const WindowLayout& layout, const SiteContigs& contigs,
                       const WindowValues& values, const PermutationSummary* summary) {
    const int nWindows = layout.nWindows;
    SiteValues fstQ{};
    SiteValues thetaQ{};
    sizeSlots(fstQ, nWindows);
    sizeSlots(thetaQ, nWindows);
    fstQ[0] = thetaQ[0] = UNDEFINED;
    if (summary != nullptr) {
        benjaminiHochberg(nWindows, summary->fstP, fstQ);
        benjaminiHochberg(nWindows, summary->thetaP, thetaQ);
    }
    const bool regions = layout.rule.kind == WindowKind::Regions;
    const bool withContigs = !contigs.ofSite.empty();
    bool written = writeHeader(file, summary != nullptr, withContigs, regions, values);
    TableRow row;
    if (regions) {
        const WindowLayout::RegionRows& rows = layout.regions;
        for (std::size_t b = 1; b < rows.chrom.size(); ++b) {
            startRow(row);
            addField(row, rows.chrom[b].c_str());
            addBound(row, rows.start[b]);
            addBound(row, rows.end[b]);
            addField(row, rows.name[b].c_str());
            addWindowValues(row, values, summary, fstQ, thetaQ, rows.window[b]);
            written = writeRow(file, row) && written;
        }
        return written;
    }
    for (int w = 1; w <= nWindows; ++w) {
        const std::size_t at = static_cast<std::size_t>(w);
        startRow(row);
        if (withContigs) addField(row, contigs.name[static_cast<std::size_t>(layout.contig[at])].c_str());
        addBound(row, layout.start[at]);
        addBound(row, layout.end[at]);
        addWindowValues(row, values, summary, fstQ, thetaQ, w);
        written = writeRow(file, row) && written;
    }
    return written;
}

} // namespace zelvora
