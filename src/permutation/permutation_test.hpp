// The permutation test: shuffles of the genotype strings among the
// population labels, and the thresholds drawn from them.
#pragma once

#include <cstdio>

#include "run/tables.hpp"

namespace zelvora {

inline constexpr int N_PERMUTATIONS = 10000;

// Runs the test and appends its report to outFile. Returns the number of scratch files
// removed by the final clean-up, or -1 when the test could not run (the reason is on
// the console and nothing was appended).
int runPermutationTest(int nPop, const PopNames& popName, std::FILE* inFile, std::FILE* outFile);

} // namespace zelvora
