// The permutation test: shuffles of the genotype strings among the population labels, the
// statistics of each, and the thresholds and report drawn from them.
#pragma once

#include <cstdio>

#include "input/tables.hpp"
#include "permutation/permutation_constants.hpp"
#include "permutation/permutation_summary.hpp"

namespace zelvora {

// Told after each shuffle how many of the total are done, for a progress display.
using ShuffleProgress = void (*)(int done, int total);

// Runs the test and appends its report to outFile; `progress`, when given, is called after every
// shuffle. Returns the number of scratch files
// removed by the final clean-up, or -1 when the test could not run (the reason is on
// the console and in permutationStopReason, and nothing was appended).
int runPermutationTest(int nPop, const PopNames& popName, std::FILE* inFile, std::FILE* outFile,
                       ShuffleProgress progress = nullptr);

// The thresholds and p-values of the test that last ran in full (runPermutationTest returned
// a count, not -1), for the tables.
void summarizePermutationTest(PermutationSummary& summary);

// Why the last test could not run, as the console gave it; empty when it ran.
const char* permutationStopReason();

} // namespace zelvora
