#include "pairs/pair_shuffles.hpp"

#include <algorithm>
#include <cmath>

#include "numeric/undefined_value.hpp"
#include "pairs/pair_kernel.hpp"
#include "pairs/pair_threads.hpp"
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

void pairPoints(const std::vector<double>& theta, int nShuffles, double observed, PairValues& pair) {
    std::vector<double> sorted;
    sorted.reserve(static_cast<std::size_t>(nShuffles));
    int atLeast = 0;
    for (int n = 1; n <= nShuffles; ++n) {
        const double value = theta[static_cast<std::size_t>(n)];
        atLeast += !(value < observed); // at least the observed, or undefined
        if (!std::isnan(value)) sorted.push_back(value);
    }
    std::sort(sorted.begin(), sorted.end());
    const ShuffleRanks ranks = ranksOf(nShuffles);
    const int numbers = static_cast<int>(sorted.size());
    pair.theta95 = valueAtRank(sorted, numbers, ranks.rank95);
    pair.theta99 = valueAtRank(sorted, numbers, ranks.rank99);
    const bool tested = !std::isnan(pair.theta) && !std::isnan(observed);
    pair.thetaP = tested ? permutationP(atLeast, nShuffles) : UNDEFINED;
}

} // namespace

RandomStream pairsStream(std::int32_t seed) {
    // As the main test: the generator starts from a seed <= 0; S and -S name the same stream.
    return seededStream(seed > 0 ? -seed : seed);
}

void drawPairKeys(RandomStream& stream, int nRecords, float* key) {
    for (int r = 1; r <= nRecords; ++r) key[r] = uniformRandom(stream);
}

void dealPairShuffle(float* key, const PairMembers& members, std::vector<int>& order, KeySortScratch& scratch,
                     std::uint16_t* dealt) {
    const int nRecords = static_cast<int>(members.member.size());
    order.resize(static_cast<std::size_t>(nRecords) + 1);
    for (int r = 1; r <= nRecords; ++r) order[static_cast<std::size_t>(r)] = r;
    sortShuffleKeys(nRecords, key, order.data(), scratch);
    // Position r keeps record r's label and takes the individual of record order[r].
    for (int r = 1; r <= nRecords; ++r)
        dealt[order[static_cast<std::size_t>(r)] - 1] = members.label[static_cast<std::size_t>(r) - 1];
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
    return keys + planes + sites + static_cast<std::uint64_t>(options.nShuffles) * 16;
}

void runPairShuffles(const ShuffleInput& input, const PairsTestOptions& options, PairsResults& results) {
    const int nShuffles = options.nShuffles;
    const int threads = std::max(1, options.threads);
    RandomStream stream = pairsStream(options.seed);
    std::vector<PairWorker> workers(static_cast<std::size_t>(threads));
    std::vector<double> theta(static_cast<std::size_t>(nShuffles) + 1);
    std::vector<float> keys;
    PairKernel kernel;
    PairMembers members;
    for (int x = 1; x <= results.nPairs; ++x) {
        PairValues& pair = results.pair[static_cast<std::size_t>(x)];
        pairMembers(input.labelOf, pair.p1, pair.p2, members);
        preparePairKernel(input.planes, members, kernel);
        const int nRecords = static_cast<int>(members.member.size());
        const std::size_t stride = static_cast<std::size_t>(nRecords) + 1;
        // The observed in the shuffles' own arithmetic, so that a shuffle that deals the same
        // counts compares equal to it.
        std::vector<std::uint64_t> ownMask;
        pairMask(kernel, members.label.data(), ownMask);
        const std::uint64_t* const own = ownMask.data();
        double observed = 0.0;
        pairThetaBatch(kernel, &own, 1, &observed);
        const int chunk = chunkShuffles(nShuffles, nRecords);
        keys.resize(static_cast<std::size_t>(chunk) * stride);
        for (int chunkFirst = 1; chunkFirst <= nShuffles; chunkFirst += chunk) {
            const int chunkLast = std::min(nShuffles, chunkFirst + chunk - 1);
            for (int n = chunkFirst; n <= chunkLast; ++n)
                drawPairKeys(stream, nRecords, keys.data() + static_cast<std::size_t>(n - chunkFirst) * stride);
            const int nBatches = (chunkLast - chunkFirst) / PAIR_BATCH_MAX + 1;
            shareAmongThreads(threads, 0, nBatches - 1, [&](int t, int batch) {
                PairWorker& w = workers[static_cast<std::size_t>(t)];
                w.dealt.resize(static_cast<std::size_t>(nRecords));
                const int first = chunkFirst + batch * PAIR_BATCH_MAX;
                const int count = std::min(PAIR_BATCH_MAX, chunkLast - first + 1);
                const std::uint64_t* masks[PAIR_BATCH_MAX];
                for (int b = 0; b < count; ++b) {
                    float* const key = keys.data() + static_cast<std::size_t>(first + b - chunkFirst) * stride;
                    dealPairShuffle(key, members, w.order, w.scratch, w.dealt.data());
                    pairMask(kernel, w.dealt.data(), w.mask[b]);
                    masks[b] = w.mask[b].data();
                }
                pairThetaBatch(kernel, masks, count, theta.data() + first);
            });
            if (options.progress.call != nullptr) {
                const std::int64_t done = static_cast<std::int64_t>(x - 1) * nShuffles + chunkLast;
                options.progress.call(static_cast<int>(done / results.nPairs), nShuffles, options.progress.context);
            }
        }
        pairPoints(theta, nShuffles, observed, pair);
    }
    results.permutationRan = true;
}

} // namespace zelvora
