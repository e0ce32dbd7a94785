// The pairs table of a `zelvora run` (--pairs-table): its file refused or made with the other
// tables, the pairs' observed values after the first pass, their shuffles after the main test,
// and the file written only when the run completes.
#pragma once

#include <climits>

#include "base/exit_status.hpp"
#include "fstats/site_pass.hpp"
#include "base/file_commit.hpp"
#include "base/run_data.hpp"
#include "base/whole_file.hpp"
#include "numeric/uniform_random.hpp"
#include "pairs/pair_values.hpp"
#include "permutation/shuffle_input.hpp"
#include "run/run_front_end.hpp"
#include "run/run_options.hpp"

namespace zelvora {

struct PairsRun {
    WholeFile table;
    PairsResults results;
    // A part of a split run computes its share of the pairs for its partial, and writes no table.
    int part = 0;
    int nParts = 0;
    int firstPair = 1;
    int lastPair = INT_MAX;
    JackknifeRule jackknife; // the pairs' standard errors, when asked for
    bool shuffled = false;   // the pairs' test ran: streamAfter is its stream once every pair drew
    RandomStream streamAfter;
};

inline bool pairsAsked(const PairsRun& pairs) { return !pairs.table.name.empty() || pairs.part > 0; }

// A part asked for its pairs (--pairs): they are computed, for its partial only.
void askPartPairs(PairsRun& pairs, const RunOptions& given);

// The pairs table asked for (no name: none) and what its name must not be.
struct PairsTableRequest {
    std::string name;
    TableNames others;                     // the other tables'
    JackknifeRule jackknife;               // the pairs' standard errors, when asked for
    const RunOptions* heldInput = nullptr; // a VCF or PLINK input's options (its map, targets, index)
};

// Checks the name against the run's other files (the input, the report, the other tables, a VCF's
// map, targets and index) and makes its temporary file; the failure, with its reason, if any.
Failure openPairsTable(PairsRun& pairs, const PairsTableRequest& request, const char* inName, const char* outName);

// The observed values of every pair, each site's data from `source` (the run's genotypes).
void observeRunPairs(PairsRun& pairs, const RunData& run, const SiteSource& source, int threads);

// The shuffles of every pair of the main test's individuals, with the run's shuffles, seed and
// threads; the progress shown by the front end as for the main test.
void shuffleRunPairs(PairsRun& pairs, const ShuffleInput& input, const RunOptions& given, const RunSettings& settings,
                     const RunFrontEnd& frontEnd);

// Bytes the pairs' shuffles would hold, for the message that refuses them.
std::uint64_t runPairsBytes(const ShuffleInput& input, const RunSettings& settings);

// Writes the table of a completed run into its new file and adds it to `commit`, which names it
// together with the run's other files.
void writeRunPairs(PairsRun& pairs, const PopulationList& populations, FileCommit& commit);

} // namespace zelvora
