#include "tables/sites_table.hpp"

#include <cmath>

#include "numeric/undefined_value.hpp"
#include "tables/q_values.hpp"
#include "tables/table_row.hpp"

namespace zelvora {

namespace {

// The column names are fixed: scripts and the plotting command look columns up by them.
constexpr const char* SITE_COLUMNS[] = {"site", "position", "fst_w", "theta", "fst_w_share_pct"};
constexpr const char* PERMUTATION_COLUMNS[] = {
    "fst_w_perm_95",           "fst_w_perm_99",           "theta_perm_95",           "theta_perm_99",
    "fst_w_p",                 "theta_p",                 "fst_w_q",                 "theta_q",
    "fst_w_p_experimentwise",  "theta_p_experimentwise",  "fst_w_experimentwise_95", "fst_w_experimentwise_99",
    "theta_experimentwise_95", "theta_experimentwise_99"};

// The shuffle maxima start at -1: a threshold still at -1 means no site value rose above
// the start in enough shuffles, which is no threshold at all.
float experimentwiseThreshold(float value) {
    return value == -1.0f ? static_cast<float>(UNDEFINED) : value;
}

bool writeHeader(std::FILE* file, bool permutationRan) {
    TableRow row;
    startRow(row);
    for (const char* name : SITE_COLUMNS) addField(row, name);
    if (permutationRan)
        for (const char* name : PERMUTATION_COLUMNS) addField(row, name);
    return writeRow(file, row);
}

} // namespace

void collectSitesTable(const FStatTotals& totals, const PermutationSummary* summary, SitesTableValues& values) {
    values.nSites = siteList.nSites;
    values.sitePos = siteList.sitePos;
    sizeSlots(values.fstW, siteList.nSites);
    sizeSlots(values.theta, siteList.nSites);
    sizeSlots(values.fstWSharePct, siteList.nSites);
    for (int s = 1; s <= siteList.nSites; ++s) {
        // A site without a polymorphic allele keeps 0 for both: no differentiation, the value
        // every shuffle stores for it too.
        values.fstW[s] = siteResults.obsFst[s];
        values.theta[s] = siteResults.obsTheta[s];
        values.fstWSharePct[s] = sharePercent(siteResults.obsFst[s], totals.totalFst);
    }
    values.permutationRan = summary != nullptr;
    if (summary != nullptr) values.permutation = *summary;
}

bool writeSitesTable(std::FILE* file, const SitesTableValues& values) {
    const PermutationSummary& perm = values.permutation;
    SiteValues fstQ{};
    SiteValues thetaQ{};
    sizeSlots(fstQ, values.nSites);
    sizeSlots(thetaQ, values.nSites);
    if (values.permutationRan) {
        benjaminiHochberg(values.nSites, perm.fstP, fstQ);
        benjaminiHochberg(values.nSites, perm.thetaP, thetaQ);
    }
    bool written = writeHeader(file, values.permutationRan);
    TableRow row;
    for (int s = 1; s <= values.nSites; ++s) {
        startRow(row);
        addField(row, s);
        addField(row, values.sitePos[s]);
        addField(row, values.fstW[s]);
        addField(row, values.theta[s]);
        addField(row, values.fstWSharePct[s]);
        if (values.permutationRan) {
            addField(row, perm.fst95[s]);
            addField(row, perm.fst99[s]);
            addField(row, perm.theta95[s]);
            addField(row, perm.theta99[s]);
            addField(row, perm.fstP[s]);
            addField(row, perm.thetaP[s]);
            addField(row, fstQ[s]);
            addField(row, thetaQ[s]);
            addField(row, perm.fstPExperimentwise[s]);
            addField(row, perm.thetaPExperimentwise[s]);
            addField(row, experimentwiseThreshold(perm.fstExperimentwise95));
            addField(row, experimentwiseThreshold(perm.fstExperimentwise99));
            addField(row, experimentwiseThreshold(perm.thetaExperimentwise95));
            addField(row, experimentwiseThreshold(perm.thetaExperimentwise99));
        }
        written = writeRow(file, row) && written;
    }
    return written;
}

} // namespace zelvora
