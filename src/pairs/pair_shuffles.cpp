#include "pairs/pair_shuffles.hpp"

#include <algorithm>
#include <cmath>

#include "numeric/undefined_value.hpp"
#include "pairs/detail/pair_guard.hpp"
#include "pairs/detail/pair_hudson.hpp"
#include "pairs/detail/pair_hudson_lanes.hpp"
#include "pairs/pair_kernel.hpp"
#include "pairs/detail/pair_lanes.hpp"
#include "pairs/detail/worker_pool.hpp"
#include "permutation/p_values.hpp"

namespace zelvora {

namespace {

// The keys of the shuffles drawn before they are shared out take at most this many floats.
constexpr std::size_t CHUNK_KEYS_MAX = std::size_t{1} << 22;

// Room of one thread: a batch's masks, its deal and the sort's scratch.
struct PairWorker {
    std::vector<std::uint64_t> mask[PAIR_BATCH_MAX];
    std::vector<std::uint16_t> dealt;
    std::vector<int> order;
    KeySortScratch scratch;
    PairFastSums sums[PAIR_BATCH_MAX];
    PairGuardCounts counts;
};

int chunkShuffles(int nShuffles, int nRecords) {
    const std::size_t fit = CHUNK_KEYS_MAX / (static_cast<std::size_t>(nRecords) + 1);
    const std::size_t batches = std::max<std::size_t>(1, fit / PAIR_BATCH_MAX);
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(nShuffles), batches * PAIR_BATCH_MAX));
}

// The value at 1-based rank `rank` of values sorted ascending with the undefined ones last.
double valueAtRank(const std::vector<double>& sorted, int numbers, int rank) {
    return rank <= numbers ? sorted[static_cast<std::size_t>(rank) - 1] : UNDEFINED;
}

// The points and p of a pair from its shuffles' thetas. A shuffle's theta is a sum over the sites
// whose terms come in another order than the observed one's, so a shuffle equal to the observed in
// exact arithmetic comes out a few units of the last place off: one within PAIR_TIE_TOLERANCE of
// the pair's theta is taken as equal to it, in the count and in the points alike, so that the
// theta written lies above a point exactly when p says so.
void pairPoints(const std::vector<double>& theta, int nShuffles, PairValues& pair) {
    const double observed = pair.theta;
    std::vector<double> sorted;
    sorted.reserve(static_cast<std::size_t>(nShuffles));
    int atLeast = 0;
    for (int n = 1; n <= nShuffles; ++n) {
        const double value = tiedToObserved(theta[static_cast<std::size_t>(n)], observed);
        atLeast += !(value < observed); // at least the observed, or undefined
        if (!std::isnan(value)) sorted.push_back(value);
    }
    std::sort(sorted.begin(), sorted.end());
    const ShuffleRanks ranks = ranksOf(nShuffles);
    const int numbers = static_cast<int>(sorted.size());
    pair.theta95 = valueAtRank(sorted, numbers, ranks.rank95);
    pair.theta99 = valueAtRank(sorted, numbers, ranks.rank99);
    pair.thetaP = std::isnan(observed) ? UNDEFINED : permutationP(atLeast, nShuffles);
}

// Hudson's p from the same shuffles, against the pair's Hudson's Fst as theta's p is against its
// theta (a shuffle within PAIR_TIE_TOLERANCE of it counts as equal).
void pairHudsonP(const std::vector<double>& hudson, int nShuffles, PairValues& pair) {
    const double observed = pair.hudsonFst;
    int atLeast = 0;
    for (int n = 1; n <= nShuffles; ++n)
        atLeast += !(tiedToObserved(hudson[static_cast<std::size_t>(n)], observed) < observed);
    pair.hudsonP = std::isnan(observed) ? UNDEFINED : permutationP(atLeast, nShuffles);
}

} // namespace

double tiedToObserved(double shuffled, double observed) {
    return std::fabs(shuffled - observed) <= PAIR_TIE_TOLERANCE ? observed : shuffled;
}

RandomStream pairsStream(std::int32_t seed) {
    // As the main test: the generator starts from a seed <= 0; S and -S name the same stream.
    return seededStream(seed > 0 ? -seed : seed);
}

void drawPairKeys(RandomStream& stream, int nRecords, float* key) {
    for (int i = 1; i <= nRecords; ++i) key[i] = uniformRandom(stream);
}

void skipPairDraws(RandomStream& stream, const ShuffleInput& input, const PairsResults& results, int before,
                   int nShuffles) {
    // A pair's records are its two populations' individuals, as pairMembers finds them.
    std::vector<std::int64_t> individuals(static_cast<std::size_t>(input.nPop) + 1, 0);
    for (const std::uint16_t label : input.labelOf) ++individuals[label];
    for (int y = 1; y < before; ++y) {
        const PairValues& pair = results.pair[static_cast<std::size_t>(y)];
        const std::int64_t records =
            individuals[static_cast<std::size_t>(pair.p1)] + individuals[static_cast<std::size_t>(pair.p2)];
        const std::int64_t draws = records * nShuffles;
        for (std::int64_t d = 0; d < draws; ++d) uniformRandom(stream);
    }
}

void dealPairShuffle(float* key, const PairMembers& members, std::vector<int>& order, KeySortScratch& scratch,
                     std::uint16_t* dealt) {
    const int nRecords = static_cast<int>(members.member.size());
    order.resize(static_cast<std::size_t>(nRecords) + 1);
    for (int i = 1; i <= nRecords; ++i) order[static_cast<std::size_t>(i)] = i;
    sortShuffleKeys(nRecords, key, order.data(), scratch);
    // Position i keeps record i's label and takes the individual of record order[i].
    for (int i = 1; i <= nRecords; ++i)
        dealt[order[static_cast<std::size_t>(i)] - 1] = members.label[static_cast<std::size_t>(i) - 1];
}

std::uint64_t pairShufflesBytes(const ShuffleInput& input, const PairsTestOptions& options) {
    int largest = 0, second = 0;
    for (int p = 1; p <= input.nPop; ++p) {
        const int size = input.sampleSize[static_cast<std::size_t>(p)];
        if (size > largest) {
            second = largest;
            largest = size;
        } else {
            second = std::max(second, size);
        }
    }
    const int nRecords = largest + second;
    const std::uint64_t keys = static_cast<std::uint64_t>(chunkShuffles(options.nShuffles, nRecords)) *
                               (static_cast<std::uint64_t>(nRecords) + 1) * 4;
    const std::uint64_t planes = planesBytes(nRecords, input.planes.nSites, 4);
    const std::uint64_t sites = static_cast<std::uint64_t>(input.planes.nSites) * sizeof(PairKernelSite);
    // The lanes: up to three planes and ten constants a site; two pairs' shuffles at a time, each
    // with its theta, bound, Hudson's Fst and first population's bits.
    const std::uint64_t words = (static_cast<std::uint64_t>(nRecords) + 63) / 64;
    const std::uint64_t lanes = static_cast<std::uint64_t>(input.planes.nSites) * (3 * words * 8 + 10 * 8) *
                                (options.hudson ? 2 : 1); // Hudson's Fst has lanes of its own
    const std::uint64_t shuffles = 2 * static_cast<std::uint64_t>(options.nShuffles) * (24 + words * 8);
    return keys + planes + sites + lanes + shuffles;
}

namespace {

// One pair made ready for its shuffles: its individuals and its kernel.
struct PairWork {
    PairMembers members;
    PairKernel kernel;
    PairLanes lanes;   // the same sites in vector lanes, unless the kernel alone is asked for
    PairHudson hudson; // Hudson's Fst of the same shuffles, when asked for
    PairHudsonLanes hudsonLanes;
    int chunk = 0; // shuffles whose keys are drawn at once
};

void preparePair(const ShuffleInput& input, const PairValues& pair, const PairsTestOptions& options, PairWork& work) {
    const int nShuffles = options.nShuffles;
    const bool hudson = options.hudson;
    pairMembers(input.labelOf, pair.p1, pair.p2, work.members);
    preparePairKernel(input.planes, work.members, work.kernel);
    if (!options.kernelOnly) preparePairLanes(work.kernel, work.members.n1, work.lanes);
    work.hudson = PairHudson{};
    if (hudson) preparePairHudson(work.kernel, work.hudson);
    if (hudson && !options.kernelOnly) preparePairHudsonLanes(work.kernel, work.hudson, work.members.n1, work.hudsonLanes);
    work.chunk = chunkShuffles(nShuffles, static_cast<int>(work.members.member.size()));
}

// The keys of shuffles first..last of a pair, in stream order.
void drawChunk(RandomStream& stream, const PairWork& work, int first, int last, std::vector<float>& keys) {
    const int nRecords = static_cast<int>(work.members.member.size());
    const std::size_t stride = static_cast<std::size_t>(nRecords) + 1;
    keys.resize(static_cast<std::size_t>(last - first + 1) * stride);
    for (int n = first; n <= last; ++n)
        drawPairKeys(stream, nRecords, keys.data() + static_cast<std::size_t>(n - first) * stride);
}

// A chunk of a pair's shuffles: the pair (1..), its first and last shuffle.
struct Chunk {
    int y, first, last;
};

// A pair's shuffles: [n] for shuffle n, from 1.
struct PairThetas {
    std::vector<double> theta;
    std::vector<double> bound;  // 0: theta is the kernel's own; else the lanes' bound on its distance from it
    std::vector<double> hudson; // Hudson's Fst, when asked for
    std::vector<std::uint64_t> bits; // [(n - 1) * nWords + w]: the first population's, to work a theta out again
};

void startThetas(const PairsTestOptions& options, int nWords, PairThetas& thetas) {
    const std::size_t slots = static_cast<std::size_t>(options.nShuffles) + 1;
    thetas.theta.assign(slots, 0.0);
    thetas.bound.assign(slots, 0.0);
    thetas.hudson.assign(options.hudson ? slots : 0, 0.0);
    thetas.bits.assign(static_cast<std::size_t>(options.nShuffles) * static_cast<std::size_t>(nWords), 0);
}

// The kernel's theta of shuffle n from its kept bits.
double kernelTheta(const PairKernel& kernel, const PairThetas& thetas, int n) {
    const std::size_t words = static_cast<std::size_t>(kernel.planes.nWords);
    std::vector<std::uint64_t> mask(2 * words, 0); // the second population's words stay zero
    std::copy_n(thetas.bits.data() + static_cast<std::size_t>(n - 1) * words, words, mask.data() + words);
    const std::uint64_t* const masks[] = {mask.data()};
    double theta = 0.0;
    pairThetaBatch(kernel, masks, 1, &theta);
    return theta;
}

// Hudson's Fst of shuffles first..first + count - 1 as thetasOfBatch takes theta: the lanes' where
// they tell how the shuffle counts toward Hudson's p (it has no points), else one by one.
void hudsonOfBatch(const PairWork& w, const PairsTestOptions& options, double observed,
                   const std::uint64_t* const* firstBits, int first, int count, PairWorker& worker, PairThetas& thetas) {
    double* const fst = thetas.hudson.data() + first;
    if (options.kernelOnly) {
        pairHudsonBatch(w.kernel, w.hudson, firstBits, count, fst);
        return;
    }
    pairHudsonLaneSums(w.kernel, w.hudson, w.hudsonLanes, firstBits, count, worker.sums);
    for (int b = 0; b < count; ++b) {
        double bound = 0.0;
        if (pairHudsonOfSums(w.hudsonLanes, worker.sums[b], fst[b], bound) && pairCountIsClear(fst[b], bound, observed))
            continue;
        fst[b] = pairHudsonOfShuffle(w.kernel, w.hudson, firstBits[b]);
        ++worker.counts.hudsonKernel;
    }
}

// The thetas of shuffles first..first + count - 1, from their masks: the lanes' with their
// bounds, or the kernel's where the lanes cannot tell how the shuffle counts toward p.
void thetasOfBatch(const PairWork& w, const PairsTestOptions& options, const PairValues& pair,
                   const std::uint64_t* const* masks, int first, int count, PairWorker& worker, PairThetas& thetas) {
    const double observed = pair.theta;
    const std::size_t words = static_cast<std::size_t>(w.kernel.planes.nWords);
    const std::uint64_t* firstBits[PAIR_BATCH_MAX];
    for (int b = 0; b < count; ++b) {
        firstBits[b] = masks[b] + words;
        std::copy_n(firstBits[b], words, thetas.bits.data() + static_cast<std::size_t>(first + b - 1) * words);
    }
    if (options.kernelOnly) {
        pairThetaBatch(w.kernel, masks, count, thetas.theta.data() + first);
        worker.counts.kernel += count;
    } else {
        pairLaneSums(w.kernel, w.lanes, firstBits, count, worker.sums);
        for (int b = 0; b < count; ++b) {
            double& theta = thetas.theta[static_cast<std::size_t>(first + b)];
            double& bound = thetas.bound[static_cast<std::size_t>(first + b)];
            if (pairThetaOfSums(w.lanes, worker.sums[b], theta, bound) && pairCountIsClear(theta, bound, observed)) {
                ++worker.counts.lanes;
                continue;
            }
            pairThetaBatch(w.kernel, masks + b, 1, &theta);
            bound = 0;
            ++worker.counts.kernel;
        }
    }
    if (options.hudson) hudsonOfBatch(w, options, pair.hudsonFst, firstBits, first, count, worker, thetas);
}

// The pair's points and p from its shuffles, the values that could stand at a point's rank
// worked out by the kernel first. Returns the shuffles worked out.
int finishPair(const PairWork& w, const PairsTestOptions& options, PairThetas& thetas, PairValues& pair) {
    int settled = 0;
    if (!options.kernelOnly) {
        const ShuffleRanks ranks = ranksOf(options.nShuffles);
        const auto exact = [&](int n) { return kernelTheta(w.kernel, thetas, n); };
        for (const int rank : {ranks.rank95, ranks.rank99})
            settled += settleRank(thetas.theta, thetas.bound, options.nShuffles, rank, exact);
    }
    pairPoints(thetas.theta, options.nShuffles, pair);
    if (options.hudson) pairHudsonP(thetas.hudson, options.nShuffles, pair);
    return settled;
}

} // namespace

void runPairShuffles(const ShuffleInput& input, const PairsTestOptions& options, PairsResults& results) {
    const int nShuffles = options.nShuffles;
    const int threads = std::max(1, options.threads);
    results.permutationRan = true;
    results.hudsonTested = options.hudson;
    const int firstPair = std::max(1, options.firstPair);
    const int lastPair = std::min(results.nPairs, options.lastPair);
    RandomStream stream = pairsStream(options.seed);
    if (lastPair < firstPair) {
        if (options.streamAfter != nullptr) *options.streamAfter = stream;
        return;
    }
    skipPairDraws(stream, input, results, firstPair, nShuffles);
    std::vector<PairWorker> workers(static_cast<std::size_t>(threads));
    // The pass's threads, started once for every pair and chunk.
    WorkerPool pool;
    startWorkers(pool, threads);
    // Two of each: while the threads shuffle one chunk, the next pair is made ready and the next
    // chunk's keys drawn beside them, the stream still taken in order by one thread at a time.
    PairWork work[2];
    std::vector<float> keys[2];
    // A pair's shuffles in thetas[y % 2]: the last pair's points are made beside the next one's
    // shuffles, before its work is reused for the pair after.
    PairThetas thetas[2];
    int finishing = 0; // the pair whose shuffles are done and points not yet made, or 0
    std::int64_t settledAtPoints = 0; // decided by the lanes at first, then by the kernel
    const auto finishLast = [&] {
        if (finishing == 0) return;
        settledAtPoints += finishPair(work[finishing % 2], options, thetas[finishing % 2],
                                      results.pair[static_cast<std::size_t>(finishing)]);
        finishing = 0;
    };
    auto nextChunk = [&](Chunk c) -> Chunk {
        if (c.last < nShuffles) return {c.y, c.last + 1, std::min(nShuffles, c.last + work[c.y % 2].chunk)};
        return {c.y + 1, 1, 0}; // its last is known once the pair is ready
    };
    auto readyChunk = [&](Chunk& c, std::vector<float>& into) {
        PairWork& w = work[c.y % 2];
        if (c.first == 1) {
            preparePair(input, results.pair[static_cast<std::size_t>(c.y)], options, w);
            c.last = std::min(nShuffles, w.chunk);
        }
        drawChunk(stream, w, c.first, c.last, into);
    };
    Chunk current{firstPair, 1, 0};
    int parity = 0;
    readyChunk(current, keys[parity]);
    for (;;) {
        const PairWork& w = work[current.y % 2];
        std::vector<float>& chunkKeys = keys[parity];
        const std::size_t stride = w.members.member.size() + 1;
        Chunk next = nextChunk(current);
        const bool more = next.y <= lastPair;
        PairThetas& pairThetas = thetas[current.y % 2];
        if (current.first == 1) startThetas(options, w.kernel.planes.nWords, pairThetas);
        const PairValues& observed = results.pair[static_cast<std::size_t>(current.y)];
        // This thread readies the next chunk while the helpers start on this one's batches, then
        // joins them; a failure (memory) is thrown once all have stopped.
        const int nBatches = (current.last - current.first) / PAIR_BATCH_MAX + 1;
        const auto readyNext = [&] {
            finishLast(); // before its work is made ready for the pair after the next
            if (more) readyChunk(next, keys[1 - parity]);
        };
        shareAmongWorkers(pool, 0, nBatches - 1, [&](int t, int batch) {
            PairWorker& worker = workers[static_cast<std::size_t>(t)];
            worker.dealt.resize(w.members.member.size());
            const int first = current.first + batch * PAIR_BATCH_MAX;
            const int count = std::min(PAIR_BATCH_MAX, current.last - first + 1);
            const std::uint64_t* masks[PAIR_BATCH_MAX];
            for (int b = 0; b < count; ++b) {
                // The sort leaves the keys sorted: each shuffle's are its own.
                float* const key = chunkKeys.data() + static_cast<std::size_t>(first + b - current.first) * stride;
                dealPairShuffle(key, w.members, worker.order, worker.scratch, worker.dealt.data());
                pairMask(w.kernel, worker.dealt.data(), worker.mask[b]);
                masks[b] = worker.mask[b].data();
            }
            thetasOfBatch(w, options, observed, masks, first, count, worker, pairThetas);
        }, readyNext);
        if (options.progress.call != nullptr) {
            const std::int64_t done = static_cast<std::int64_t>(current.y - firstPair) * nShuffles + current.last;
            const int shuffled = lastPair - firstPair + 1;
            options.progress.call(static_cast<int>(done / shuffled), nShuffles, options.progress.context);
        }
        if (current.last == nShuffles) finishing = current.y;
        if (!more) break;
        current = next;
        parity = 1 - parity;
    }
    finishLast();
    if (options.streamAfter != nullptr) *options.streamAfter = stream;
    if (options.guardCounts != nullptr) {
        PairGuardCounts counts{-settledAtPoints, settledAtPoints, 0};
        for (const PairWorker& worker : workers) {
            counts.lanes += worker.counts.lanes;
            counts.kernel += worker.counts.kernel;
            counts.hudsonKernel += worker.counts.hudsonKernel;
        }
        *options.guardCounts = counts;
    }
}

} // namespace zelvora
