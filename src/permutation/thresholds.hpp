// The stored shuffle values turned into per-site and experimentwise
// thresholds, and the permutation report.
#pragma once

#include <cstdio>

#include "permutation/permutation_test.hpp"
#include "run/tables.hpp"

namespace zelvora {

inline constexpr int RANK_95 = 9500; // 95% of N_PERMUTATIONS
inline constexpr int RANK_99 = 9900; // 99% of N_PERMUTATIONS

struct PermutationResults {
    std::FILE* fstFile;   // row p: the nSites Fst(w) values of shuffle p
    std::FILE* thetaFile; // row p: the nSites theta values of shuffle p
    Slots<float, N_PERMUTATIONS> maxFst;
    Slots<float, N_PERMUTATIONS> maxTheta;
    Slots<float, N_PERMUTATIONS> fstColumn;
    Slots<float, N_PERMUTATIONS> thetaColumn;
    Slots<float, MAX_SITES> fstRow;
    Slots<float, MAX_SITES> thetaRow;
    Slots<float, MAX_SITES> fst95;
    Slots<float, MAX_SITES> fst99;
    Slots<float, MAX_SITES> theta95;
    Slots<float, MAX_SITES> theta99;
};

// Writes one site value to a result file so that it reads back exactly as written
// at six decimals: every field is set off by a blank, even one of 100 or more.
void writeResultValue(std::FILE* file, double value);

// Ascending, with every NaN (a statistic the shuffle left undefined) placed after all
// numbers, so a NaN can neither scramble the order nor hide inside it.
void sortShuffleValues(int n, float* values);

// Reads the result files back site by site and fills the four per-site threshold tables.
// False when a result file cannot be read back in full.
bool computeSiteThresholds(PermutationResults& results);

void writePermutationReport(std::FILE* outFile, PermutationResults& results);

} // namespace zelvora
