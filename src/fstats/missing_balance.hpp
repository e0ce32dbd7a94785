// Whether genotypes are missing at about the same rate in every population. The permutation
// test deals individuals out among the labels as if they were exchangeable; when one population
// lacks many more calls than the others, its shuffled copies do not carry its missingness with
// them, and its pairs come out "significant" under the null far more often than the level says.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/run_data.hpp"

namespace zelvora {

// The two thresholds together: a difference large enough to matter, and more than chance.
inline constexpr double MISSING_SPREAD_STRONG = 0.10; // the largest less the smallest fraction
inline constexpr double MISSING_P_STRONG = 1e-3;      // of the chi-square test of missing by population

struct MissingBalance {
    bool strong = false;      // both thresholds passed: the run warns
    double chiSquare = 0;     // Pearson's, of the 2 x nPop table of missing and scored genotypes
    int df = 0;
    double pValue = 1;
    int lowest = 0, highest = 0; // the populations of the smallest and largest fraction missing
    double lowestFraction = 0, highestFraction = 0;
};

// From each population's individuals and its genotypes scored over all `nSites` sites
// (`scoredByPopulation[p]`, 1..nPop).
MissingBalance missingBalanceOf(const PopulationList& populations, const std::vector<std::int64_t>& scoredByPopulation,
                                int nSites);

// The warning's text, without a prefix or line end.
std::string missingBalanceWarning(const MissingBalance& balance, const PopulationList& populations);

// On the command line, the same warning on standard error, when the run's report pass found it
// strong (the dialogue's console keeps its lines).
void warnOfMissingBalance(const RunData& tables);

// The report's line after its averages, only when the balance is strong.
void writeMissingBalanceLine(std::FILE* out, const MissingBalance& balance, const PopulationList& populations);

} // namespace zelvora
