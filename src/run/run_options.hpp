// What one run is asked to do: the dialogue's analysis, with the command line's choices beside it.
// The dialogue asks for its two file names and leaves everything else as it is here.
#pragma once

#include <cstdint>
#include <string>

#include "fstats/block_jackknife.hpp"
#include "outliers/outlier_options.hpp"
#include "permutation/permutation_constants.hpp"

namespace zelvora {

// The shuffles' settings, the same in the dialogue (which keeps every default), a run on the
// command line and a gather: each default is written here only.
struct RunSettings {
    int shuffles = N_PERMUTATIONS; // shuffles of the permutation test
    int seed = DESIGN_SEED;        // the random stream's seed: the dialogue's
    int threads = 0;               // 0: every CPU the process may use
};

// The threads the settings ask for: their number, or every CPU the process may use.
int threadsOf(const RunSettings& settings);

// The names of the tables a run or a gather writes; empty when not asked for.
struct TableNames {
    std::string sites;
    std::string alleles;
    std::string windows;
};

// The windows asked for: a rule or the intervals of a BED file, and the least sites of a window.
struct WindowRequest {
    std::string rule;        // SIZE, SIZE:STEP, snps:K or snps:K:STEP; empty: no windows (or regions)
    std::string regionsPath; // a BED file: one window per interval (in place of the rule)
    int minSites = 0;        // windows of fewer sites get NA values; 0: none left out
};

struct RunOptions {
    std::string inputName;
    std::string reportName;
    bool permutation = false;     // the answer 1 to the dialogue's permutation prompt
    bool quiet = false;           // no progress of the permutation test
    std::string sitesTableName;   // empty when no sites table is asked for
    std::string allelesTableName; // empty when no alleles table is asked for
    std::string pairsTableName;   // empty when no pairs table is asked for
    RunSettings settings;
    // A VCF or BCF input, recognised by its content, is read straight through the importer's
    // reader: its population map is then needed, and the rest selects and filters its records.
    std::string populationMapPath; // empty when not given
    std::string region;            // empty: every record
    std::string targetsPath;       // empty: none
    double minMaf = 0.0;
    double maxMissing = 1.0;
    bool maxMissingGiven = false;
    bool keepMonomorphic = false; // a genome scan leaves sites of one allele out unless told
    // A part of a run split over jobs: part K of N of the sites, written as a partial result
    // for `zelvora gather`, in place of the report (part 0: the whole run, with its report).
    std::string partOfN; // "K/N" as given
    int part = 0;
    int nParts = 0;
    std::string partialName;
    std::string windows;          // SIZE, SIZE:STEP, snps:K or snps:K:STEP; empty: no windows
    std::string regionsPath;      // a BED file: one window per interval (in place of --windows)
    int minSites = 0;             // windows of fewer sites get NA values; 0: none left out
    std::string windowsTableName; // the windows table, asked for with --windows
    bool pairs = false;           // a part: its share of the pairs of populations, for the gather's pairs table
    // Block-jackknife standard errors: blocks of this many informative sites, or of this many bp
    // (0: none).
    int jackknifeBlock = 0;
    std::int64_t jackknifeBlockBp = 0;
    // Isolation by distance: the populations' distances (empty: no test), and log distances.
    std::string distancesPath;
    bool ibdLog = false;
    bool hudson = false;     // Hudson's Fst of every site, window and the whole run
    OutlierOptions outliers; // the outlier test against the genome-wide background
};

// The standard errors' rule the options give (none asked: no standard errors).
inline JackknifeRule jackknifeRuleOf(const RunOptions& options) {
    return {options.jackknifeBlock, options.jackknifeBlockBp};
}

inline TableNames tableNamesOf(const RunOptions& options) {
    return {options.sitesTableName, options.allelesTableName, options.windowsTableName};
}

inline WindowRequest windowRequestOf(const RunOptions& options) {
    return {options.windows, options.regionsPath, options.minSites};
}

// True when windows are asked for, of either kind (--windows or --regions).
inline bool windowsAsked(const WindowRequest& request) { return !request.rule.empty() || !request.regionsPath.empty(); }
inline bool windowsAsked(const RunOptions& options) { return windowsAsked(windowRequestOf(options)); }

// True when the run is one part of a split run.
inline bool isPart(const RunOptions& options) { return options.part > 0; }

} // namespace zelvora
