// What a part of a split run keeps of its run: the partial made from the run's tables and from
// its permutation test over the part's block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fstats/site_pass.hpp"
#include "base/run_data.hpp"
#include "pairs/pair_values.hpp"
#include "permutation/permutation_engine.hpp"
#include "scatter/part_block.hpp"
#include "scatter/partial_format.hpp"

namespace zelvora {

// The digest that pins what a part read: the first pass's own digest of a text input's bytes,
// the sites, contigs and populations as held, and the genotypes a VCF input's sites hold
// (`genotypes`, null for a text input, whose digest has them already). Parts of one input,
// read with the same selection, have the same digest. Taken while the genotypes are held.
std::uint64_t runInputDigest(const RunData& tables, const SiteGenotypes* genotypes);

// The digest of a part that read only its share: what every part reads alike, the file's header
// and size (`headerDigest`), the populations of the map and `readOptions` (the selection and
// filters, as text), not its sites.
std::uint64_t shareInputDigest(const RunData& tables, std::uint64_t headerDigest, const std::string& readOptions);

// The options that change a run's results, in one line every part of a split must share: the
// test's, the windows' rule (a size of 0: no windows) and whether the pairs are asked for.
std::string resultOptions(bool permutation, int nShuffles, std::int32_t seed, std::int64_t windowSize = 0,
                          std::int64_t windowStep = 0, bool pairs = false);

// The same for a rule as windowRuleText gives it (empty: no windows) and the least sites of a
// window with values (0: none left out).
std::string resultOptions(bool permutation, int nShuffles, std::int32_t seed, const std::string& windowRule,
                          int minSites, bool pairs);

// The shuffles behind a p = (1 + k) / (1 + n): k, or -1 for an undefined p.
int shufflesAtLeast(double p, int nShuffles);

// The partial of part `part` of `nParts`, without the test: the header, the frame and the
// block's counts, each site's from `source` (called on thread 0); `preamble` is the report's text
// before the F-statistics, kept by part 1 only.
void partialOfRun(const RunData& tables, std::uint64_t inputDigest, const std::string& options,
                  const std::string& preamble, int part, int nParts, const SiteSource& source, Partial& partial);

// The same for a part that read only its share: every site it holds is its own, numbered from 1,
// the share's edges are `from` and `to`, and the title is given by its two ends (the gather names
// the contigs between them).
struct ShareEdges {
    std::string from, to;
    std::string titleHead, titleTail;
};
// `own` is the block of the sites read that are the share's own (a part with windows reads past
// its edges): the partial holds it as the block of the sites read until numberOwnSitesFromOne,
// once the test's and the windows' results are added.
void partialOfShare(const RunData& tables, std::uint64_t inputDigest, const std::string& options, int part,
                    int nParts, const ShareEdges& share, SiteBlock own, const SiteSource& source, Partial& partial);
void numberOwnSitesFromOne(Partial& partial);

// The test's results over the partial's block, and its seconds.
void addTestResults(const PermutationTest& test, long long seconds, Partial& partial);

// The part's share of the pairs of populations: split by their index as the sites are by theirs.
SiteBlock partPairs(int part, int nParts, int nPairs);

// The part's pairs (partPairs of results' pairs), their observed values and, when the test ran,
// its results.
void addPairResults(const PairsResults& results, Partial& partial);

} // namespace zelvora
