/*
 * Takes the pairwise comparisons of populations from the table's name check through their observed
 * values and shuffles to the written table. PairsRun is the shared state: askPartPairs must set
 * the part before observeRunPairs turns it into a range of pairs, and shuffleRunPairs tests that
 * same range and adds to the same results.
 */
#include "run/detail/pairs_run.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "run/detail/compressed_table.hpp"
#include "base/exit_status.hpp"
#include "run/detail/table_files.hpp"
#include "run/detail/vcf_run.hpp"
#include "base/console.hpp"
#include "pairs/pair_shuffles.hpp"
#include "pairs/pairs_table.hpp"
#include "scatter/part_result.hpp"

namespace zelvora {

namespace {

// Returns a printf format with one %s, which the caller fills with the table's name, or null when
// nothing clashes. The VCF files are compared only when heldInput is given.
const char* clashOf(const TableNames& others, const std::string& name, const char* inName, const char* outName,
                    const RunOptions* heldInput) {
    if (sameFile(name, inName)) return "The file %s is the input file: it is left untouched";
    if (sameFile(name, outName)) return "The file %s is the report: no table is written over it";
    for (const std::string* table : {&others.sites, &others.alleles, &others.windows})
        if (!table->empty() && sameFile(name, *table)) return "The file %s is named for two tables";
    return heldInput != nullptr ? clashWithVcfFiles(*heldInput, name) : nullptr;
}

} // namespace

Failure openPairsTable(PairsRun& pairs, const PairsTableRequest& request, const char* inName, const char* outName) {
    pairs.table.name = request.name;
    pairs.jackknife = request.jackknife;
    // Asked only after the name is stored, since pairsAsked looks at the PairsRun itself.
    if (!pairsAsked(pairs)) return {};
    if (const char* clash = clashOf(request.others, pairs.table.name, inName, outName, request.heldInput))
        return failureOf(EXIT_FILE_NOT_OPENED, clash, pairs.table.name.c_str());
    return openTableFile(pairs.table);
}

void askPartPairs(PairsRun& pairs, const RunOptions& given) {
    // Part 0 stands for no split of the pairs: observeRunPairs then leaves firstPair and lastPair
    // as they were.
    pairs.part = given.pairs ? given.part : 0;
    pairs.nParts = given.pairs ? given.nParts : 0;
    pairs.jackknife = jackknifeRuleOf(given);
}

void observeRunPairs(PairsRun& pairs, const RunData& run, const SiteSource& source, int threads) {
    if (pairs.part > 0) {
        const int nPop = run.populations.nPop;
        // Each unordered pair counts once: 4 populations give 4 * 3 / 2 = 6. The product is taken
        // in 64 bits because it passes INT_MAX from 46,342 populations on; the halved count is
        // then capped to fit an int.
        const std::int64_t nPairs = static_cast<std::int64_t>(nPop) * (nPop - 1) / 2;
        const int counted = static_cast<int>(std::min<std::int64_t>(nPairs, INT_MAX));
        const SiteBlock share = partPairs(pairs.part, pairs.nParts, counted);
        pairs.firstPair = share.first;
        pairs.lastPair = share.last;
    }
    observePairs(run, source, threads, pairs.results, pairs.firstPair, pairs.lastPair, pairs.jackknife);
}

void shuffleRunPairs(PairsRun& pairs, const ShuffleInput& input, const RunOptions& given, const RunSettings& settings,
                     const RunFrontEnd& frontEnd) {
    PairsTestOptions options;
    options.nShuffles = settings.shuffles;
    options.seed = settings.seed;
    options.threads = threadsOf(settings);
    options.firstPair = pairs.firstPair;
    options.lastPair = pairs.lastPair;
    // Points into the PairsRun, not at a local, because the isolation test later continues from
    // this stream when shuffled is set.
    options.streamAfter = &pairs.streamAfter;
    options.hudson = given.hudson;
    // Without a pair there is nothing to show; a part shows its own.
    const int nShuffled = std::max(0, std::min(pairs.results.nPairs, pairs.lastPair) - pairs.firstPair + 1);
    const bool shown = !given.quiet && nShuffled > 0;
    const std::string label =
        "pairwise test: " + std::to_string(nShuffled) + " pairs × " + std::to_string(options.nShuffles) + " shuffles";
    if (frontEnd.startShuffles != nullptr)
        options.progress = frontEnd.startShuffles(frontEnd.display, shown, label, options.nShuffles);
    runPairShuffles(input, options, pairs.results);
    pairs.shuffled = true;
    if (frontEnd.finishShuffles != nullptr) frontEnd.finishShuffles(frontEnd.display, true, options.nShuffles);
}

// Sizes the shuffles from the input and their number alone; the seed, threads and range of pairs
// stay at their defaults.
std::uint64_t runPairsBytes(const ShuffleInput& input, const RunSettings& settings) {
    PairsTestOptions options;
    options.nShuffles = settings.shuffles;
    return pairShufflesBytes(input, options);
}

void writeRunPairs(PairsRun& pairs, const PopulationList& populations, FileCommit& commit) {
    // No open file means no table to write, though the results may still serve the report or a
    // partial.
    if (pairs.table.file == nullptr) return;
    // A ".gz" table of pairs is compressed only: it has no positions to index.
    addTableToCommit(commit, pairs.table, writePairsTable(pairs.table.file, populations, pairs.results), false, 1);
}

} // namespace zelvora
