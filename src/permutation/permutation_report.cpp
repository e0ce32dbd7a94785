/*
 * Appends a text report: an Fst table, a Theta table, then the experimentwise thresholds.
 * Positions and observed values come from siteList and siteResults, not from the arguments, and
 * the per-site points in results must already be filled. The maxima are sorted in place on the
 * way, so afterwards their slots no longer match shuffle numbers.
 */
#include "permutation/permutation_report.hpp"

#include "numeric/undefined_value.hpp"
#include "permutation/value_sort.hpp"

namespace zelvora {

// Single-precision values widen to double for printing; NaN prints as the one marker.
static double shown(float value) { return printable(static_cast<double>(value)); }

void writePermutationReport(std::FILE* outFile, PermutationResults& results) {
    const int nSites = siteList.nSites;
    std::fprintf(outFile, "\npermutations completed: %i \n", N_PERMUTATIONS);
    std::fprintf(outFile, "seg.site#     OFst          95%% Fst      99%% Fst\n");
    for (int s = 1; s <= nSites; ++s)
        std::fprintf(outFile, "   %4i    %8.4f       %8.4f   %8.4f\n", siteList.sitePos[s],
                     printable(siteResults.obsFst[s]), shown(results.fst95[s]), shown(results.fst99[s]));
    std::fprintf(outFile, "seg.site#    OTheta         95%% Theta 99%% Theta\n");
    for (int s = 1; s <= nSites; ++s)
        std::fprintf(outFile, "   %4i    %8.4f       %8.4f   %8.4f\n", siteList.sitePos[s],
                     printable(siteResults.obsTheta[s]), shown(results.theta95[s]), shown(results.theta99[s]));
    // Must come before the rank reads below: in ascending order from slot 1, slot 9500 of 10000
    // leaves 500 maxima at higher ranks and slot 9900 leaves 100.
    sortShuffleValues(N_PERMUTATIONS, results.maxFst.data());
    sortShuffleValues(N_PERMUTATIONS, results.maxTheta.data());
    std::fprintf(outFile, "Experimentwise thresholds (Churchill and Doerge, 1994)\n");
    std::fprintf(outFile, "                     Fst    Theta\n");
    std::fprintf(outFile, "Threshold for a=5%%  %8.4f   %8.4f\n", shown(results.maxFst[RANK_95]),
                 shown(results.maxTheta[RANK_95]));
    std::fprintf(outFile, "Threshold for a=1%%  %8.4f   %8.4f\n", shown(results.maxFst[RANK_99]),
                 shown(results.maxTheta[RANK_99]));
}

} // namespace zelvora
