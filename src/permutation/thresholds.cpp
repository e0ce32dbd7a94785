#include "permutation/thresholds.hpp"

#include <cmath>
#include <limits>

#include "numeric/heap_sort.hpp"
#include "numeric/undefined_value.hpp"
#include "permutation/result_columns.hpp"
#include "permutation/result_format.hpp"
#include "permutation/value_sort.hpp"

namespace zelvora {

static_assert(VALUE_SORT_MAX >= N_PERMUTATIONS);

namespace {

// Every value of every site: each file is read once, not once per site. Static for its size.
ResultColumns columns;

} // namespace

void writeResultValue(std::FILE* file, double value) {
    char field[RESULT_FIELD_MAX];
    std::fwrite(field, 1, static_cast<std::size_t>(formatResultValue(field, value)), file);
}

void sortShuffleValues(int n, float* values) {
    int numbers = 0;
    bool positiveZero = false;
    bool negativeZero = false;
    for (int i = 1; i <= n; ++i) {
        float value = values[i];
        if (std::isnan(value)) continue;
        values[++numbers] = value;
        if (value == 0.0f) (std::signbit(value) ? negativeZero : positiveZero) = true;
    }
    for (int i = numbers + 1; i <= n; ++i) values[i] = std::numeric_limits<float>::quiet_NaN();
    // Equal numbers are equal bit for bit, save +0 and -0: any sort then leaves the same bits
    // in every slot, and only with both zeros present does the heapsort's own placing count.
    if ((positiveZero && negativeZero) || numbers > VALUE_SORT_MAX) heapSort(numbers, values);
    else radixSortValues(numbers, values + 1);
}

// The columns of every site, and the last row read, as the site passes leave them.
static bool readBack(PermutationResults& results, int nSites) {
    if (!readResultColumns(results.fstFile, results.thetaFile, nSites, columns)) return false;
    for (int s = 1; s <= nSites; ++s) {
        results.fstRow[s] = columns.fst[s][N_PERMUTATIONS];
        results.thetaRow[s] = columns.theta[s][N_PERMUTATIONS];
    }
    return true;
}

bool computeSiteThresholds(PermutationResults& results) {
    const int nSites = siteList.nSites;
    std::printf("Obtaining 95%% and 99%% limits for Fst and Theta\n");
    std::rewind(results.fstFile);
    std::rewind(results.thetaFile);
    for (int s = 1; s <= nSites; ++s) {
        std::printf("\nFor seg. site: %i (%i of %i)\n", siteList.sitePos[s], s, nSites);
        std::printf("....Reading....\n");
        // One pass over both files serves every site.
        if (s == 1 && !readBack(results, nSites)) return false;
        results.fstColumn = columns.fst[s];
        results.thetaColumn = columns.theta[s];
        std::printf("....sorting....\n");
        sortShuffleValues(N_PERMUTATIONS, results.fstColumn.data());
        sortShuffleValues(N_PERMUTATIONS, results.thetaColumn.data());
        results.theta95[s] = results.thetaColumn[RANK_95];
        results.theta99[s] = results.thetaColumn[RANK_99];
        results.fst95[s] = results.fstColumn[RANK_95];
        results.fst99[s] = results.fstColumn[RANK_99];
    }
    return true;
}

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
