// The permutation test of a run: shuffles of the genotype strings among the population labels,
// the statistics of each, and the thresholds and report drawn from them.
#pragma once

#include <cstdio>
#include <string>

#include "base/run_data.hpp"
#include "permutation/permutation_constants.hpp"
#include "permutation/permutation_summary.hpp"
#include "permutation/permutation_engine.hpp"

namespace zelvora {

// Reads the input again into test.input, checked against the run's first pass, runs the shuffles
// against the observed values of its report pass and appends the test's report to outFile.
// False when the test could not run: the reason is on the console and in stopReason, and nothing
// was appended. A null outFile takes no report: a part of a split run keeps its results for the gather.
bool runPermutationTest(PermutationTest& test, const RunData& run, std::FILE* inFile, std::FILE* outFile,
                        ShuffleProgress progress, std::string& stopReason);

// runPermutationTest in two steps, for a run that lets its genotypes go once the planes stand in
// for them (releaseGenotypes): the input read again into test.input and checked, its planes made
// on test.options.threads threads (false, and
// nothing appended, as runPermutationTest), then runPermutationTestOnInput.
bool preparePermutationTest(PermutationTest& test, RunData& run, std::FILE* inFile, bool releaseGenotypes,
                            std::string& stopReason);

// The same test on individuals already in test.input (a run from VCF holds them in memory).
bool runPermutationTestOnInput(PermutationTest& test, const RunData& run, std::FILE* outFile,
                               ShuffleProgress progress);

// Appends the report of a finished test: per site the observed values beside their points, then
// the experimentwise thresholds; the site rows made on `threads` threads (the same bytes).
void writePermutationSummary(std::FILE* outFile, const SiteList& sites, const ObservedValues& observed, int nShuffles,
                             const PermutationSummary& summary, int threads = 1);

} // namespace zelvora
