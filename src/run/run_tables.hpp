// The sites and alleles tables of a `zelvora run`, from the names on its command line to the
// files: refused or made before the report is opened, filled from the report-mode pass and the
// permutation test, and written only when the run completes.
#pragma once

#include "cli/run_command.hpp"
#include "fstats/fstats.hpp"
#include "fstats/hudson_sites.hpp"
#include "fstats/site_pass.hpp"
#include "base/file_commit.hpp"
#include "base/run_data.hpp"
#include "base/whole_file.hpp"
#include "permutation/permutation_summary.hpp"
#include "permutation/permutation_engine.hpp"
#include "tables/sites_table.hpp"
#include "windows/region_windows.hpp"
#include "windows/window_chains.hpp"
#include "windows/window_layout.hpp"
#include "windows/window_shuffles.hpp"
#include "windows/window_values.hpp"

namespace zelvora {

// The tables a run was asked for: their files, from the check of their names to their writing,
// and what the permutation test leaves for them (the report pass leaves its part in the run's
// tables). The run owns one.
struct RunTableFiles {
    WholeFile sites;
    WholeFile alleles;
    WholeFile windows;
    bool permutationRan = false;
    PermutationSummary summary;
    SitesTableValues sitesValues;
    // The windows asked for: laid out once the sites are known, valued after the report pass,
    // tested in the permutation test's pass.
    WindowLayout windowLayout;
    BedIntervals regions; // --regions: the intervals, read before the input
    int minSites = 0;
    WindowValues windowValues;
    ChainedWindowTest windowTest;
    bool windowTestAttached = false;
    JackknifeRule jackknife; // the windows' standard errors, when asked for
    bool hudsonAsked = false; // Hudson's Fst of the sites and windows
    HudsonSites hudson;       // each site's, once the report pass has run
};

// The run's Hudson's Fst per site (the pairs' mean) and the report's line after the overall
// values, when asked for: from `source` on `threads` threads.
void addRunHudson(RunTableFiles& files, const RunTables& run, const SiteSource& source, int threads, std::FILE* report);

// Checks the names of the tables asked for against the input, the report and each other, and
// makes each table's temporary file. Returns EXIT_COMPLETED, or EXIT_FILE_NOT_OPENED with the
// reason on the console and nothing left behind.
int openRunTables(RunTableFiles& files, const RunOptions& given, const char* inName, const char* outName);

// Lays out the windows the command line asks for over the run's sites, before the report is
// opened. Returns EXIT_COMPLETED (also when none are asked for), or EXIT_BAD_INPUT with the
// reason on the console.
int layOutRunWindows(RunTableFiles& files, const RunOptions& given, const SiteList& sites);

// True, with the reason on the console, when an opened table has a ".gz" name but is a device, a
// pipe or an open descriptor: it is refused, for its index could not lie beside it.
bool compressedStream(const WholeFile& table);
// The same asked of a table's name before it is opened (an existing device or FIFO), so that the
// run never waits on a pipe's reader only to refuse it.
bool compressedSpecialFile(const std::string& name);

// Reads the BED file of --regions (nothing without it). Returns EXIT_COMPLETED, or
// EXIT_BAD_INPUT with the reason on the console.
int readRunRegions(RunTableFiles& files, const RunOptions& given);

// The windows of the intervals read over the run's sites, as layOutRunWindows returns; the
// intervals on contigs the data lack are counted and said.
int layOutRunRegions(RunTableFiles& files, const std::string& path, const SiteList& sites);

// The windows' observed values, from the report pass's (nothing when no window is asked for).
void observeRunWindows(RunTableFiles& files, const RunTables& run);

// A part of a split run, which writes no table: its windows' observed values as the whole run has
// them, from the site summaries its silent pass left. Nothing when no window is asked for.
void observePartWindows(RunTableFiles& files, const RunTables& run);

// Gives the windows their share of the permutation test's shuffles (nothing when none are asked
// for); keepPermutationResults completes it.
void attachRunWindows(RunTableFiles& files, PermutationOptions& options);

// Keeps what the permutation test found, once it has run in full.
void keepPermutationResults(RunTableFiles& files, const PermutationSummary& summary);

// Writes the tables of the completed run (the alleles table's sites worked out again from
// `source` on `threads` threads) into their new files and adds each to `commit`, which names
// them together with the run's other files.
void writeRunTables(RunTableFiles& files, const RunTables& run, const SiteSource& source, int threads,
                    FileCommit& commit);

// True when the alleles table was asked for: its sites are worked out again at the end.
bool allelesTableAsked(const RunTableFiles& files);

// A run that did not complete writes no table: the temporary files are removed.
void discardRunTables(RunTableFiles& files);

} // namespace zelvora
