#include "permutation/thresholds.hpp"

#include <cmath>
#include <limits>

#include "numeric/heap_sort.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

void writeResultValue(std::FILE* file, double value) { std::fprintf(file, " %10.6f", printable(value)); }

void sortShuffleValues(int n, float* values) {
    int numbers = 0;
    for (int i = 1; i <= n; ++i)
        if (!std::isnan(values[i])) values[++numbers] = values[i];
    for (int i = numbers + 1; i <= n; ++i) values[i] = std::numeric_limits<float>::quiet_NaN();
    heapSort(numbers, values);
}

static bool readResultValue(std::FILE* file, float& value) { return std::fscanf(file, "%f", &value) == 1; }

bool computeSiteThresholds(PermutationResults& results) {
    const int nSites = siteList.nSites;
    std::printf("Obtaining 95%% and 99%% limits for Fst and Theta\n");
    std::rewind(results.fstFile);
    std::rewind(results.thetaFile);
    for (int s = 1; s <= nSites; ++s) {
        std::printf("\nFor seg. site: %i (%i of %i)\n", siteList.sitePos[s], s, nSites);
        for (int p = 1; p <= N_PERMUTATIONS; ++p) {
            if (p == 1) std::printf("....Reading....\n");
            for (int j = 1; j <= nSites; ++j) {
                if (!readResultValue(results.fstFile, results.fstRow[j])) return false;
                if (!readResultValue(results.thetaFile, results.thetaRow[j])) return false;
            }
            results.fstColumn[p] = results.fstRow[s];
            results.thetaColumn[p] = results.thetaRow[s];
        }
        std::rewind(results.fstFile);
        std::rewind(results.thetaFile);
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
