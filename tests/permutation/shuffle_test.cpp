// The shuffles the permutation test draws, against a key stream and an exchange sort computed
// apart from the program: each shuffle gives record i's population label to the individual of
// the i-th smallest key, the stream of seed -2 running on from one shuffle to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "permutation/permutation_engine.hpp"
#include "support/test_support.hpp"

namespace {

namespace support = zelvora::testing;

// The key stream of seed -2, computed apart from the program: the same two generators and
// 32-slot table, but with exact 64-bit products instead of Schrage's splitting, so a fault
// in the program's arithmetic cannot hide in the expected values.
class ReferenceStream {
public:
    explicit ReferenceStream(std::int64_t seed) {
        first_ = seed < 0 ? -seed : 1;
        second_ = first_;
        for (int j = 39; j >= 0; --j) {
            first_ = (A1 * first_) % M1;
            if (j < 32) table_[j] = first_;
        }
        last_ = table_[0];
    }

    float next() {
        first_ = (A1 * first_) % M1;
        second_ = (A2 * second_) % M2;
        const auto j = static_cast<std::size_t>(last_ / 67108862);
        last_ = table_[j] - second_;
        table_[j] = first_;
        if (last_ < 1) last_ += M1 - 1;
        const double t = static_cast<double>(last_) * (1.0 / static_cast<double>(M1));
        return t > 0.99999988 ? 1.0f - 0x1p-23f : static_cast<float>(t);
    }

    std::int64_t firstState() const { return first_; }

private:
    static constexpr std::int64_t M1 = 2147483563, A1 = 40014;
    static constexpr std::int64_t M2 = 2147483399, A2 = 40692;
    std::int64_t first_ = 0, second_ = 0, last_ = 0;
    std::int64_t table_[32] = {};
};

using support::PlainRecords;
using support::plainRecords;

struct ReferenceShuffle {
    std::vector<float> keys;        // keys[i]: the key drawn for individual i, 1-based
    std::vector<int> order;         // order[i]: whose string goes to line i
    std::vector<int> fileOrderTies; // ascending by key, tied individuals in file order
    bool tied = false;              // two individuals drew the same key
};

// One shuffle's draws in individual order, then the individuals ascending by key. Without a
// tie that order is unique. With one, the exchange sort decides: its strict comparison never
// exchanges equal keys, but earlier exchanges may already have reversed a tied pair.
ReferenceShuffle referenceShuffle(int n, ReferenceStream& stream) {
    ReferenceShuffle shuffle;
    shuffle.keys.assign(static_cast<std::size_t>(n) + 1, 0.0f);
    for (int i = 1; i <= n; ++i) shuffle.keys[static_cast<std::size_t>(i)] = stream.next();
    shuffle.fileOrderTies.assign(static_cast<std::size_t>(n) + 1, 0);
    std::iota(shuffle.fileOrderTies.begin() + 1, shuffle.fileOrderTies.end(), 1);
    std::stable_sort(shuffle.fileOrderTies.begin() + 1, shuffle.fileOrderTies.end(),
                     [&](int a, int b) { return shuffle.keys[a] < shuffle.keys[b]; });
    const std::vector<int>& byKey = shuffle.fileOrderTies;
    for (int i = 1; i < n; ++i) shuffle.tied = shuffle.tied || shuffle.keys[byKey[i]] == shuffle.keys[byKey[i + 1]];
    shuffle.order = shuffle.fileOrderTies;
    if (!shuffle.tied) return shuffle;
    std::vector<float> key = shuffle.keys;
    std::iota(shuffle.order.begin(), shuffle.order.end(), 0);
    for (int i = 1; i < n; ++i)
        for (int j = i + 1; j <= n; ++j)
            if (key[i] > key[j]) {
                std::swap(key[i], key[j]);
                std::swap(shuffle.order[i], shuffle.order[j]);
            }
    return shuffle;
}

// The labels of the records: a population for every run of equal names, as the first pass forms them.
std::vector<std::uint16_t> labelsOf(const PlainRecords& records) {
    std::vector<std::uint16_t> labels;
    std::uint16_t p = 0;
    for (std::size_t i = 0; i < records.names.size(); ++i) {
        if (i == 0 || records.names[i] != records.names[i - 1]) ++p;
        labels.push_back(p);
    }
    return labels;
}

// What shuffle n of the deck must be when line i takes the genotypes of record order[i].
std::vector<std::uint16_t> dealtBy(const std::vector<std::uint16_t>& labels, const std::vector<int>& order) {
    std::vector<std::uint16_t> dealt(labels.size());
    for (std::size_t i = 1; i < order.size(); ++i) dealt[static_cast<std::size_t>(order[i]) - 1] = labels[i - 1];
    return dealt;
}

std::vector<std::uint16_t> shuffleOf(const zelvora::ShuffleDeck& deck, int n) {
    return std::vector<std::uint16_t>(deck.shuffle(n), deck.shuffle(n) + deck.nIndividuals);
}

TEST(ReferenceStream, ReproducesTheDocumentedStartOfSeedMinusTwo) {
    // The expected shuffles below rest on this reference; check it against the published values.
    ReferenceStream stream(-2);
    const double published[] = {0.4148744, 0.9894732, 0.7742292, 0.2355160, 0.0584806};
    for (double value : published) EXPECT_NEAR(stream.next(), value, 5e-8);
    EXPECT_EQ(stream.firstState(), 1405800761);
}

TEST(DrawShuffles, FirstShuffleOfTheExampleIsFixedBySeedMinusTwo) {
    // Derived once with the reference stream above: the first 21 keys of seed -2 (0.4148744,
    // 0.9894732, ...) drawn for individuals 1 to 21, then ascending by key (all 21 distinct,
    // so any correct ordering agrees). Line i gets the genotypes of individual FIRST_ORDER[i - 1].
    const std::vector<int> FIRST_ORDER = {5, 15, 10, 18, 4, 19, 21, 1, 13, 16, 7, 12, 17, 11, 6, 9, 3, 14, 20, 2, 8};
    PlainRecords records = plainRecords(support::fixturePath("example-input.txt"));
    const std::vector<std::uint16_t> labels = labelsOf(records);
    ReferenceStream stream(-2);
    ReferenceShuffle reference = referenceShuffle(21, stream);
    ASSERT_FALSE(reference.tied);
    ASSERT_EQ(std::vector<int>(reference.order.begin() + 1, reference.order.end()), FIRST_ORDER);
    zelvora::ShuffleDeck deck;
    zelvora::drawShuffles(labels, 1, -2, deck);
    EXPECT_EQ(shuffleOf(deck, 1), dealtBy(labels, reference.order));
}

struct ShuffledInput {
    const char* name;
    const char* fixture;
    int shuffles;
};

void PrintTo(const ShuffledInput& c, std::ostream* os) { *os << c.name; }

class EveryShuffle : public ::testing::TestWithParam<ShuffledInput> {};

// Every shuffle deals the records' own labels, as many of each as the data hold, in the order
// the key stream says.
TEST_P(EveryShuffle, DealsTheLabelsAsTheKeyStreamSays) {
    const ShuffledInput& param = GetParam();
    PlainRecords records = plainRecords(support::fixturePath(param.fixture));
    const std::vector<std::uint16_t> labels = labelsOf(records);
    const int n = static_cast<int>(labels.size());
    std::vector<std::uint16_t> pool = labels;
    std::sort(pool.begin(), pool.end());
    zelvora::ShuffleDeck deck;
    zelvora::drawShuffles(labels, param.shuffles, -2, deck);
    ReferenceStream stream(-2);
    for (int permNo = 1; permNo <= param.shuffles; ++permNo) {
        std::vector<std::uint16_t> dealt = shuffleOf(deck, permNo);
        EXPECT_EQ(dealt, dealtBy(labels, referenceShuffle(n, stream).order)) << "shuffle " << permNo;
        std::sort(dealt.begin(), dealt.end());
        EXPECT_EQ(dealt, pool) << "shuffle " << permNo;
    }
}

INSTANTIATE_TEST_SUITE_P(DrawShuffles, EveryShuffle,
                         ::testing::Values(ShuffledInput{"Example", "example-input.txt", 300},
                                           ShuffledInput{"ThreeSites", "permutation-three-sites.txt", 100},
                                           ShuffledInput{"NamesInTwoRuns", "shuffle-names-in-two-runs.txt", 100},
                                           ShuffledInput{"OneRecord", "shuffle-one-record.txt", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The stream is the deck's own: drawn again it gives the same shuffles, another seed others.
TEST(DrawShuffles, TheSameSeedDealsTheSameShuffles) {
    PlainRecords records = plainRecords(support::fixturePath("example-input.txt"));
    const std::vector<std::uint16_t> labels = labelsOf(records);
    zelvora::ShuffleDeck first, again, other;
    zelvora::drawShuffles(labels, 30, -2, first);
    zelvora::drawShuffles(labels, 30, -99, other);
    zelvora::drawShuffles(labels, 30, -2, again);
    EXPECT_EQ(first.populationOf, again.populationOf);
    EXPECT_NE(first.populationOf, other.populationOf);
    EXPECT_NE(shuffleOf(first, 1), shuffleOf(first, 2));
}

// With 1649 individuals single-precision keys tie now and then. The exchange sort leaves a tied
// pair reversed in some shuffles (first in shuffle 7 of seed -2) and in file order in others
// (first in shuffle 120), so neither a stable sort nor one that always exchanges equal keys
// would deal the labels as it does.
TEST(DrawShuffles, TiedKeysGoWhereTheExchangeSortLeavesThem) {
    const int n = 1649;
    // Every record a population of its own, so that the deck shows where each one went.
    std::vector<std::uint16_t> labels(static_cast<std::size_t>(n));
    std::iota(labels.begin(), labels.end(), std::uint16_t{1});
    zelvora::ShuffleDeck deck;
    zelvora::drawShuffles(labels, 120, -2, deck);
    ReferenceStream stream(-2);
    int tiesInFileOrder = 0, tiesReversed = 0;
    for (int permNo = 1; permNo <= 120; ++permNo) {
        ReferenceShuffle reference = referenceShuffle(n, stream);
        if (reference.tied) ++(reference.order == reference.fileOrderTies ? tiesInFileOrder : tiesReversed);
        EXPECT_EQ(shuffleOf(deck, permNo), dealtBy(labels, reference.order)) << "shuffle " << permNo;
    }
    EXPECT_GT(tiesInFileOrder, 0);
    EXPECT_GT(tiesReversed, 0);
}

// The draw stays on one thread and the sorts go to the others as each batch is drawn: any number
// of threads deals the same deck, for shuffle counts that fill the batches and counts that do not
// (more threads than batches too), on records whose keys tie now and then.
TEST(DrawShuffles, EveryThreadCountDealsTheSameDeck) {
    const int n = 1649;
    std::vector<std::uint16_t> labels(static_cast<std::size_t>(n));
    std::iota(labels.begin(), labels.end(), std::uint16_t{1});
    for (const int shuffles : {1, 7, 8, 9, 130}) {
        zelvora::ShuffleDeck alone;
        zelvora::drawShuffles(labels, shuffles, -2, alone, 1);
        ReferenceStream stream(-2);
        for (int permNo = 1; permNo <= shuffles; ++permNo)
            ASSERT_EQ(shuffleOf(alone, permNo), dealtBy(labels, referenceShuffle(n, stream).order))
                << shuffles << " shuffles, shuffle " << permNo;
        for (const int threads : {2, 3, 15}) {
            zelvora::ShuffleDeck shared;
            zelvora::drawShuffles(labels, shuffles, -2, shared, threads);
            EXPECT_EQ(shared.populationOf, alone.populationOf) << shuffles << " shuffles on " << threads << " threads";
        }
    }
}

} // namespace
