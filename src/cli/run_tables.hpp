// The sites and alleles tables of a `zelvora run`, from the names on its command line to the
// files: refused or made before the report is opened, filled from the report-mode pass and the
// permutation test, and written only when the run completes.
#pragma once

#include "cli/run_command.hpp"
#include "fstats/fstats.hpp"
#include "input/tables.hpp"
#include "permutation/permutation_summary.hpp"

namespace zelvora {

// Checks the names of the tables asked for against the input, the report and each other, and
// makes each table's temporary file. Returns EXIT_COMPLETED, or EXIT_FILE_NOT_OPENED with the
// reason on the console and nothing left behind.
int openRunTables(const RunOptions& given, const char* inName, const char* outName);

// Where the report-mode pass leaves its values for the tables; null when no table is asked for.
ReportPass* reportPassForTables();

// Keeps what the permutation test found, once it has run in full.
void keepPermutationResults(const PermutationSummary& summary);

// Writes the tables of the completed run and gives each its name, or, when either cannot be
// written in full, neither (the reason is on the console). True when nothing failed.
bool writeRunTables(const PopulationList& populations, const AlleleTable& alleles);

// A run that did not complete writes no table: the temporary files are removed.
void discardRunTables();

} // namespace zelvora
