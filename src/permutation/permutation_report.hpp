// The permutation report: per site the observed values beside their thresholds, then the
// experimentwise thresholds of the per-shuffle maxima.
#pragma once

#include <cstdio>

#include "permutation/thresholds.hpp"

namespace zelvora {

// Sorts the maxima in results (the experimentwise thresholds are read off them) and appends
// the report to outFile.
void writePermutationReport(std::FILE* outFile, PermutationResults& results);

} // namespace zelvora
