// The shuffles of the permutation test drawn from one sequential stream: per shuffle one key per
// record, the records sorted by key as the exchange sort places ties, each record's label dealt
// to the individual of its rank.
#include <algorithm>
#include <vector>

#include "base/parallel_for.hpp"
#include "numeric/uniform_random.hpp"
#include "permutation/key_sort.hpp"
#include "permutation/permutation_engine.hpp"

namespace zelvora {

namespace {

// Shuffles whose keys are drawn before their sorts are shared out: the keys of a chunk take
// SHUFFLE_CHUNK x records floats.
constexpr int SHUFFLE_CHUNK = 256;

} // namespace

void drawShuffles(const std::vector<std::uint16_t>& labelOf, int nShuffles, std::int32_t seed, ShuffleDeck& deck,
                  int threads) {
    const int nLines = static_cast<int>(labelOf.size());
    const std::size_t stride = static_cast<std::size_t>(nLines) + 1;
    threads = std::max(1, threads);
    deck.nShuffles = nShuffles;
    deck.nIndividuals = nLines;
    deck.populationOf.assign(static_cast<std::size_t>(nShuffles) * static_cast<std::size_t>(nLines), 0);
    // The generator starts from a seed <= 0; S and -S name the same stream.
    RandomStream stream = seededStream(seed > 0 ? -seed : seed);
    std::vector<float> keys(static_cast<std::size_t>(SHUFFLE_CHUNK) * stride);
    std::vector<KeySortScratch> scratch(static_cast<std::size_t>(threads));
    std::vector<std::vector<int>> order(static_cast<std::size_t>(threads), std::vector<int>(stride));
    for (int chunkFirst = 1; chunkFirst <= nShuffles; chunkFirst += SHUFFLE_CHUNK) {
        const int chunkLast = std::min(nShuffles, chunkFirst + SHUFFLE_CHUNK - 1);
        // One stream, drawn in order: shuffle by shuffle, record by record.
        for (int n = chunkFirst; n <= chunkLast; ++n) {
            float* const key = keys.data() + static_cast<std::size_t>(n - chunkFirst) * stride;
            for (int i = 1; i <= nLines; ++i) key[i] = uniformRandom(stream);
        }
        auto sortAndDeal = [&](int t, int n) {
            float* const key = keys.data() + static_cast<std::size_t>(n - chunkFirst) * stride;
            std::vector<int>& byKey = order[static_cast<std::size_t>(t)];
            for (int i = 1; i <= nLines; ++i) byKey[static_cast<std::size_t>(i)] = i;
            // Where tied keys go is part of the shuffle: this sort places them as the exchange sort does.
            sortShuffleKeys(nLines, key, byKey.data(), scratch[static_cast<std::size_t>(t)]);
            std::uint16_t* const dealt =
                deck.populationOf.data() + static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(nLines);
            // Position i keeps record i's label and takes the genotypes of record byKey[i].
            for (int i = 1; i <= nLines; ++i)
                dealt[byKey[static_cast<std::size_t>(i)] - 1] = labelOf[static_cast<std::size_t>(i) - 1];
        };
        parallelFor(threads, chunkFirst, chunkLast, ITEM_CHUNK, sortAndDeal);
    }
}

} // namespace zelvora
