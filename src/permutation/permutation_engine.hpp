// The permutation test as one object: the individuals read again, the shuffles drawn once from
// one sequential random stream, then the sites taken in blocks, each block tallied for every
// shuffle in memory on every thread and its columns reduced to ranks and counts before the
// next. Memory grows with a block, never with sites x shuffles.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "fstats/fstats.hpp"
#include "base/parallel_for.hpp"
#include "base/run_data.hpp"
#include "permutation/permutation_constants.hpp"
#include "permutation/permutation_summary.hpp"
#include "permutation/shuffle_input.hpp"
#include "permutation/two_allele_sums.hpp"

namespace zelvora {

// Told how many of the total shuffles are done, for a progress display: `context` is the caller's.
struct ShuffleProgress {
    void (*call)(int done, int total, void* context) = nullptr;
    void* context = nullptr;
};

// Told, in shuffle order, of each shuffle whose values are all in: `context` is the caller's.
struct ShuffleCompleted {
    void (*call)(int n, void* context) = nullptr;
    void* context = nullptr;
};

struct ShuffleSiteValues;
struct HookedSites;

// A reduction of the shuffles' site values that a caller adds to the one pass over the blocks
// (sums over runs of sites, say): told of each shuffle's values of a block's sites in site order,
// then given items of its own to reduce on the test's threads once every shuffle of the block is
// in. Null calls: none.
struct ShuffleSitesHook {
    void* context = nullptr;
    std::int64_t blockSitesMax = 0; // fewer sites per block than the columns allow; 0: no limit
    // The most sites the hook adds into one sum, for the bounds of HookedSites.
    std::int64_t sumSitesMax = 1;
    // Before a block's shuffles: how many items its reduction takes afterwards.
    int (*startBlock)(void* context, int firstSite, int lastSite) = nullptr;
    // Shuffle n's values of sites firstSite..lastSite (HookedSites); any thread, each shuffle
    // once per block, the blocks in site order.
    void (*addShuffle)(void* context, int n, int firstSite, int lastSite, const HookedSites& sites) = nullptr;
    // Item 1..count of the block, on thread t of the test's threads.
    void (*reduceItem)(void* context, int t, int item) = nullptr;
};

struct PermutationOptions {
    int nShuffles = N_PERMUTATIONS;
    std::int32_t seed = DESIGN_SEED; // the generator's seed: the design's stream
    int threads = 1;
    std::int64_t columnBytes = 64 << 20; // what one block's columns of shuffle values may take
    ShuffleCompleted completed;          // called from the calling thread, shuffles 1..n in turn
    bool referenceKernel = false;        // each shuffle through the site formulas themselves (the
                                         // plain path the fused kernel is tested against)
    // The sites shuffled: all of them, or one part's block of a run split over jobs (none when
    // lastSite < firstSite), whose every shuffle is still the whole run's (the same deck).
    int firstSite = 1;
    int lastSite = std::numeric_limits<int>::max();
    ShuffleSitesHook sitesHook;
};

// The ranks of the sorted shuffle values read as the 95% and 99% points: the smallest whole
// numbers at least 0.95 n and 0.99 n (9500 and 9900 of 10000), at least 1.
struct ShuffleRanks {
    int rank95;
    int rank99;
};
ShuffleRanks ranksOf(int nShuffles);

// The shuffles: for shuffle n, the population each individual is dealt to.
struct ShuffleDeck {
    int nShuffles = 0;
    int nIndividuals = 0;
    std::vector<std::uint16_t> populationOf; // [(n - 1) * nIndividuals + i - 1]
    const std::uint16_t* shuffle(int n) const {
        return populationOf.data() + static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(nIndividuals);
    }
};

// Draws n shuffles from the stream of `seed`: per shuffle one key per record in record order,
// the records sorted by key, and record i's population label given to the individual of the
// i-th smallest key.
// The keys are drawn in order on this thread; the other `threads` - 1 sort each batch of them as
// soon as it is drawn (src/permutation/deck_draw.cpp).
void drawShuffles(const std::vector<std::uint16_t>& labelOf, int nShuffles, std::int32_t seed, ShuffleDeck& deck,
                  int threads = 1);

// What one site's varying alleles take from its planes: per allele, the planes of its carriers
// with the copies and the heterozygote each carries.
struct CarrierTerm {
    std::uint8_t plane;
    std::uint8_t copies;
    std::uint8_t heterozygote;
};
// The factors of a site's sizes that are the same in every shuffle (fixSiteSizes).
struct SiteFactors {
    double N, nbar, rn, s2Divisor, s2Factor, aInverse, bFactor, hbarFactor, hbarDivisor;
};
// The common site, two varying alleles in two or three planes, as dense rows of per-plane
// weights: what lets its kernel run loops of fixed length without branches.
inline constexpr int PAIR_PLANES_MAX = 3;
struct PairCarriers {
    int nPlanes = 0;                               // 2 or 3; 0: the site takes the general path
    std::int8_t copies[2][PAIR_PLANES_MAX] = {};  // [a][q]: copies of allele a in plane q
    std::int8_t heterozygote[2][PAIR_PLANES_MAX] = {};
    // Three planes that are the two homozygotes and the heterozygote (nearly every SNP): their
    // planes, so that the counts need no weights at all.
    bool snp = false;
    std::int8_t hom0Plane = 0, hom1Plane = 0, hetPlane = 0;
};
struct SiteCarriers {
    AlleleList alleles;                         // the alleles that vary, in every shuffle alike
    SiteFactors factors;
    int shareRow = -1;                          // its row of PermutationTest::shareOf, -1 when none
    std::uint8_t nTerms[N_ALLELES];             // per listed allele
    CarrierTerm term[N_ALLELES][N_ALLELES];     // at most five carriers each
    PairCarriers pair;
};

struct PermutationTest {
    PermutationOptions options;
    ShuffleInput input;
    ShuffleDeck deck;
    std::vector<SiteCarriers> carriers;   // [s]
    // Every frequency a population can have, copies / (2 scored) worked out once each:
    // [scored * frequencyStride + copies], empty when the populations are too large for it to pay.
    std::vector<double> frequencyOf;
    int frequencyStride = 0;
    // A population's share of a site's scored individuals, scored / N, for each N the sites have:
    // [carriers[s].shareRow + scored], empty when the populations are too large for it to pay.
    std::vector<double> shareOf;
    std::vector<float> maxFst;            // [n]: shuffle n's largest site value, -1 when none
    std::vector<float> maxTheta;          // (over the sites shuffled, in shuffle order)
    // Two-allele sites from the two sums a shuffle changes (two_allele_sums.hpp), [s].
    TwoAlleleSites twoAllele;
    // Of the usable sites' shuffles (each site once per shuffle), those the guard sent the
    // formulas' way: how often it fires.
    std::int64_t guardedValues = 0;
    std::int64_t guardTaken = 0;
    PermutationSummary summary;
};

// The most the shuffles' masks may take when built once for every block: a few times the deck.
inline constexpr std::uint64_t MASK_CACHE_DECK_SHARE = 4;
std::uint64_t maskCacheBytes(int nIndividuals, const PermutationOptions& options);

// Bytes the test would hold for this data set, for the message that refuses one too large.
std::uint64_t permutationTestBytes(int nIndividuals, int nSites, const PermutationOptions& options);

// Runs the shuffles of test.input against the observed site values and fills test.summary,
// which it returns; `progress`, when given, is called from this thread as shuffles complete.
const PermutationSummary& runShuffles(PermutationTest& test, const SiteValues& obsFst, const SiteValues& obsTheta,
                                      ShuffleProgress progress);

// The experimentwise results of the per-shuffle maxima (each shuffle's largest value over all
// sites): per site the share of shuffles whose maximum reaches its observed value, and the
// thresholds, the maxima's values at the ranks of ranksOf; the p-values of sites first..last.
// Sorts copies: the maxima stay in shuffle order.
void experimentwiseResults(const std::vector<float>& maxFst, const std::vector<float>& maxTheta, int nShuffles,
                           const SiteValues& obsFst, const SiteValues& obsTheta, int firstSite, int lastSite,
                           PermutationSummary& summary);

// The Fst(w) and theta of site s for one shuffle whose plane counts (tallySite) are given: the
// silent pass's values, through the site formulas themselves (0 where no allele varies). The
// plain path; every shuffle takes fusedSiteValues, which gives the same bits.
// Besides the two values, the sums of theta's components over the site's varying alleles (zero
// where no allele varies), from which a run of sites makes its own theta as a ratio of sums.
struct ShuffleSiteValues {
    double fst = 0.0;
    double theta = 0.0;
    double sumA = 0.0;
    double sumB = 0.0;
    double sumC = 0.0;
};

// What a hook is given of one shuffle's sites of a block. The values may be fast ones, each within
// its bound of the site formulas' own; where the bounds leave a kept form undecided, exactValues
// gives the formulas' own values of any shuffled site (of an earlier block too) for this shuffle.
struct ShuffleSiteBounds {
    double fst = 0.0;        // with the slack of adding up to sumSitesMax such values in site order
    double theta = 0.0;
    double components = 0.0; // of each of sumA, sumB and sumC, with the same slack
};
struct HookedSites {
    const ShuffleSiteValues* values = nullptr; // [s - firstSite]
    const ShuffleSiteBounds* bounds = nullptr; // [s - firstSite]
    bool exact = false;                        // every value the formulas' own: no bound to heed
    int thread = 0;                            // of the test's threads, the one calling
    void (*recompute)(const void* context, int s, ShuffleSiteValues& out) = nullptr;
    const void* context = nullptr;
    void exactValues(int s, ShuffleSiteValues& out) const { recompute(context, s, out); }
};

struct ShuffleWorker;
void shuffleSiteValues(const PermutationTest& test, int s, const int* counts, ShuffleWorker& worker,
                       ShuffleSiteValues& out);

// Working room of one thread.
struct ShuffleWorker {
    std::vector<std::uint64_t> mask;
    std::vector<int> counts;      // [p * N_CODES + q], as tallySite leaves them
    std::vector<int> nextCounts;  // the same for the next site, when two are taken together
    std::vector<int> laneCounts;  // the same for SITE_LANES sites side by side, one after another
    std::vector<int> codeCounts;  // [p * CODE_SLOTS + c]
    std::vector<double> freq[N_ALLELES + 1];
    std::vector<int> het[N_ALLELES + 1];
    std::vector<int> nScored;
    SiteScratch site;
    SiteAlleleValues values{}; // zero but for the alleles of the site at hand
    std::vector<float> numbers;
    std::vector<std::uint32_t> bits;
    std::vector<std::uint32_t> top; // the largest numbers of a column, for its points
    std::int64_t guardedValues = 0;  // this thread's share of PermutationTest's counts
    std::int64_t guardTaken = 0;
};
void sizeWorker(ShuffleWorker& worker, int nPop, int nWords);

// The values at ranks.rank95 and ranks.rank99 of column[1..n] sorted as sortShuffleValues sorts
// it (numbers ascending, NaN after them), bit for bit, without sorting all of it.
void shufflePoints(const float* column, int n, ShuffleRanks ranks, ShuffleWorker& worker, float& at95, float& at99);

} // namespace zelvora
