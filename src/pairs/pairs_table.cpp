/*
 * Turns the pairs' results into a table: a header, then one row per pair in slot order. Flags in
 * the results, and whether distances are present, decide which optional columns appear. The header
 * and the rows test these conditions separately, so a column added or moved in one must be changed
 * in the other too. The q-values are worked out between the two, since each depends on the
 * p-values of all the pairs.
 */
#include "pairs/pairs_table.hpp"

#include "tables/q_values.hpp"
#include "tables/table_row.hpp"

namespace zelvora {

namespace {

// Fixed names: scripts and the plotting command look the columns up by them.
constexpr const char* PAIR_COLUMNS[] = {"population_1", "population_2", "n_1", "n_2", "n_sites", "theta", "fst_w"};
constexpr const char* PAIR_PERMUTATION_COLUMNS[] = {"theta_perm_95", "theta_perm_99", "theta_p", "theta_q"};
constexpr const char* PAIR_HUDSON_COLUMNS[] = {"hudson_fst", "hudson_num", "hudson_den"};
constexpr const char* PAIR_HUDSON_PERMUTATION_COLUMNS[] = {"hudson_p", "hudson_q"};
constexpr const char* PAIR_JACKKNIFE_COLUMNS[] = {"theta_se", "theta_ci95_low", "theta_ci95_high", "hudson_fst_se"};

// Hudson's Fst and its sums (its p and q when the test ran), then the standard errors when asked
// for: after the columns the table had before them, so that scripts reading by position keep
// their columns.
void addHudsonAndJackknifeFields(TableRow& row, const PairValues& pair, const double* hudsonQ, bool jackknife) {
    addField(row, pair.hudsonFst);
    addField(row, pair.hudsonNum);
    addField(row, pair.hudsonDen);
    // A null hudsonQ doubles as the sign that these two columns are absent, so the caller passes
    // null exactly when the header leaves them out.
    if (hudsonQ != nullptr) {
        addField(row, pair.hudsonP);
        addField(row, *hudsonQ);
    }
    if (!jackknife) return;
    addField(row, pair.thetaSe);
    // A NaN standard error makes both limits NaN, so the row keeps its number of fields.
    addField(row, pair.theta - CI95_Z * pair.thetaSe);
    addField(row, pair.theta + CI95_Z * pair.thetaSe);
    addField(row, pair.hudsonSe);
}

} // namespace

bool writePairsTable(std::FILE* file, const PopulationList& populations, const PairsResults& results) {
    TableRow row;
    startRow(row);
    for (const char* name : PAIR_COLUMNS) addField(row, name);
    if (results.permutationRan)
        for (const char* name : PAIR_PERMUTATION_COLUMNS) addField(row, name);
    for (const char* name : PAIR_HUDSON_COLUMNS) addField(row, name);
    const bool hudsonTested = results.permutationRan && results.hudsonTested;
    if (hudsonTested)
        for (const char* name : PAIR_HUDSON_PERMUTATION_COLUMNS) addField(row, name);
    if (results.jackknife)
        for (const char* name : PAIR_JACKKNIFE_COLUMNS) addField(row, name);
    const bool distances = !results.distance.empty();
    if (distances) addField(row, "distance");
    bool written = writeRow(file, row);
    SiteValues pValue{}, qValue{};
    sizeSlots(pValue, results.nPairs);
    sizeSlots(qValue, results.nPairs);
    for (int y = 1; y <= results.nPairs; ++y) pValue[y] = results.pair[static_cast<std::size_t>(y)].thetaP;
    // The correction takes all pairs at once: for three pairs with p of 0.01, 0.04 and 0.03 the
    // q-values are 0.03, 0.04 and 0.04, the last being the smaller of 0.03 * 3 / 2 and 0.04 * 3 /
    // 3.
    if (results.permutationRan) benjaminiHochberg(results.nPairs, pValue, qValue);
    SiteValues hudsonP{}, hudsonQ{};
    sizeSlots(hudsonP, results.nPairs);
    sizeSlots(hudsonQ, results.nPairs);
    for (int y = 1; y <= results.nPairs; ++y) hudsonP[y] = results.pair[static_cast<std::size_t>(y)].hudsonP;
    if (results.permutationRan) benjaminiHochberg(results.nPairs, hudsonP, hudsonQ);
    for (int y = 1; y <= results.nPairs; ++y) {
        const PairValues& pair = results.pair[static_cast<std::size_t>(y)];
        startRow(row);
        addField(row, populations.popName[pair.p1].data());
        addField(row, populations.popName[pair.p2].data());
        addField(row, pair.n1);
        addField(row, pair.n2);
        addField(row, pair.nSites);
        addField(row, pair.theta);
        addField(row, pair.fstW);
        if (results.permutationRan) {
            addField(row, pair.theta95);
            addField(row, pair.theta99);
            addField(row, pair.thetaP);
            addField(row, qValue[y]);
        }
        addHudsonAndJackknifeFields(row, pair, hudsonTested ? &hudsonQ[y] : nullptr, results.jackknife);
        // Read at y = 1..nPairs, so a filled vector needs nPairs + 1 slots.
        if (distances) addField(row, results.distance[static_cast<std::size_t>(y)]);
        // writeRow stands first so that it still runs after an earlier failure, while one failed
        // row keeps the result false.
        written = writeRow(file, row) && written;
    }
    return written;
}

} // namespace zelvora
