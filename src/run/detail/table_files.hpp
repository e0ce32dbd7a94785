// The sites, alleles and windows tables of a run or a gather, from the names asked for to the
// files: refused or made before the report is opened, filled from the report pass and the
// permutation test, and written only when the run completes.
#pragma once

#include <cstdio>
#include <string>

#include "base/exit_status.hpp"
#include "base/file_commit.hpp"
#include "base/run_data.hpp"
#include "base/whole_file.hpp"
#include "fstats/fstats.hpp"
#include "fstats/hudson_sites.hpp"
#include "fstats/site_pass.hpp"
#include "permutation/permutation_engine.hpp"
#include "permutation/permutation_summary.hpp"
#include "run/run_options.hpp"
#include "run/detail/windows_run.hpp"
#include "tables/sites_table.hpp"

namespace zelvora {

// The table files a run was asked for, and what the permutation test leaves for them (the
// report pass leaves its part in the run's data). The run owns one.
struct TableFiles {
    WholeFile sites;
    WholeFile alleles;
    WholeFile windows;
    bool permutationRan = false;
    PermutationSummary summary;
    JackknifeRule jackknife;  // the standard errors, when asked for
    bool hudsonAsked = false; // Hudson's Fst of the sites and windows
    HudsonSites hudson;       // each site's, once the report pass has run
};

// The run's Hudson's Fst per site (the pairs' mean) and the report's line after the overall
// values, when asked for: from `source` on `threads` threads.
void addRunHudson(TableFiles& files, const RunData& run, const SiteSource& source, int threads, std::FILE* report);

// Makes the temporary file of a table whose name is checked; the failure, with its reason, if
// any: a file that cannot be made, or a ".gz" table that is a device, a pipe or an open
// descriptor (its index could not lie beside it; an existing device or FIFO is refused before it
// is opened, so that the run never waits on a pipe's reader only to refuse it).
Failure openTableFile(WholeFile& table);

// Checks the names of the tables asked for against the input, the report and each other, and
// makes each table's temporary file; the failure, with its reason, if any (the run's guard
// removes what was made).
Failure openRunTables(TableFiles& files, const TableNames& names, const char* inName, const char* outName);

// Keeps what the permutation test found, once it has run in full, with the windows' share.
void keepPermutationResults(TableFiles& files, WindowsRun& windows, const PermutationSummary& summary);

// Writes the tables of the completed run (the alleles table's sites worked out again from
// `source` on `threads` threads) into their new files and adds each to `commit`, which names
// them together with the run's other files.
void writeRunTables(TableFiles& files, const WindowsRun& windows, const RunData& run, const SiteSource& source,
                    int threads, FileCommit& commit);

// True when the alleles table was asked for: its sites are worked out again at the end.
bool allelesTableAsked(const TableFiles& files);

} // namespace zelvora
