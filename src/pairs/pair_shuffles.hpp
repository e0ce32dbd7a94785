// The pairwise permutation test: for each pair of populations, the individuals of the two dealt
// between them anew, N times, and the pair's theta of each shuffle.
//
// The random stream: one stream from the run's seed, started as the main test starts its own
// (so a data set of two populations is dealt exactly as by the main test). The pairs take it in
// table order, (1, 2), (1, 3), ..., (2, 3), ...; each pair shuffle by shuffle; each shuffle one
// key per record of the pair, in record order. The records are sorted by key as the main test
// sorts them, and record i's population label goes to the individual of the i-th smallest key.
// The keys are drawn in order on one thread; a shuffle's theta is a sum over the sites in site
// order, whichever thread computes it, so every thread count gives the same bytes.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "numeric/uniform_random.hpp"
#include "pairs/detail/pair_planes.hpp"
#include "pairs/pair_values.hpp"
#include "permutation/key_sort.hpp"
#include "permutation/permutation_engine.hpp"
#include "permutation/shuffle_input.hpp"

namespace zelvora {

// How many shuffles' thetas the lanes decided, and how many the kernel worked out because a
// value lay too near a line (the tie with the observed theta, a point's rank, a denominator near 0).
struct PairGuardCounts {
    std::int64_t lanes = 0;
    std::int64_t kernel = 0;
    std::int64_t hudsonKernel = 0; // shuffles whose Hudson's Fst was worked out one site by one
};

struct PairsTestOptions {
    int nShuffles = N_PERMUTATIONS;
    std::int32_t seed = DESIGN_SEED;
    int threads = 1;
    ShuffleProgress progress; // told, on this thread, how far the pairs have come in [0, nShuffles]
    // The pairs shuffled: all, or a part's share of a split run. The stream is still the whole
    // run's: the draws of the pairs before firstPair are made and let go.
    int firstPair = 1;
    int lastPair = INT_MAX;
    RandomStream* streamAfter = nullptr; // given: the stream's state once every pair has drawn
    bool hudson = false; // Hudson's Fst of each shuffle too, for its p-value (about twice the work)
    // Every shuffle's theta through the kernel itself rather than the lanes: the same results,
    // the slower way, kept for the comparisons.
    bool kernelOnly = false;
    PairGuardCounts* guardCounts = nullptr; // given: how the shuffles' thetas were decided
};

// The stream the pairs draw from, for `seed`.
RandomStream pairsStream(std::int32_t seed);

// Draws one shuffle of a pair of nRecords records from `stream` and deals it: dealt[i - 1] is the
// label (1 or 2) record i's individual gets. `key` and `order` take nRecords + 1 slots.
void drawPairKeys(RandomStream& stream, int nRecords, float* key);
// Takes from `stream` what the shuffles of pairs 1..before would take: the same state after.
void skipPairDraws(RandomStream& stream, const ShuffleInput& input, const PairsResults& results, int before,
                   int nShuffles);
void dealPairShuffle(float* key, const PairMembers& members, std::vector<int>& order, KeySortScratch& scratch,
                     std::uint16_t* dealt);

// A shuffle's theta and the pair's differ in the order their sums over the sites are taken, by
// far less than this (about n_sites units of the last place); values of the data that differ in
// exact arithmetic lie much farther apart on inputs a test can count by hand.
inline constexpr double PAIR_TIE_TOLERANCE = 1e-9;

// A shuffled theta as it is counted and ranked: the pair's own theta when it lies within
// PAIR_TIE_TOLERANCE of it (an exact tie), else itself (undefined stays undefined).
double tiedToObserved(double shuffled, double observed);

// Runs the shuffles of every pair of `input` and fills the permutation fields of `results`,
// whose observed values observePairs made: the pair theta's 95% and 99% points (the ranks of the
// main test, undefined values sorted last) and p = (1 + k) / (1 + N), k the shuffles whose theta
// is at least the pair's theta (an undefined one counts), each shuffled theta taken through
// tiedToObserved, the points too.
void runPairShuffles(const ShuffleInput& input, const PairsTestOptions& options, PairsResults& results);

// Bytes the pairs' test holds at once beyond the run's planes, for the message that refuses it.
std::uint64_t pairShufflesBytes(const ShuffleInput& input, const PairsTestOptions& options);

} // namespace zelvora
