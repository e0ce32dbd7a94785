// The key sort of a shuffle against the literal exchange sort it stands in for, ties included,
// bit for bit: on the program's own key stream and on keys made to tie.
#include "permutation/key_sort.hpp"

#include <gtest/gtest.h>

#include "support/stream_of_state.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/run_data.hpp"
#include "numeric/uniform_random.hpp"

namespace {

using zelvora::MAX_INDIVIDUALS;

#if defined(__SANITIZE_ADDRESS__)
constexpr int SCALE_DOWN = 10; // the sanitizer build is many times slower: fewer streams
#else
constexpr int SCALE_DOWN = 1;
#endif

struct Keys {
    std::vector<float> key; // 1-based, slot 0 unused
    std::vector<int> order;
};

Keys numbered(const std::vector<float>& values) {
    Keys keys{{0.0f}, {0}};
    for (std::size_t i = 0; i < values.size(); ++i) {
        keys.key.push_back(values[i]);
        keys.order.push_back(static_cast<int>(i) + 1);
    }
    return keys;
}

// The reference: for i < j, exchange when key[i] > key[j]; equal keys are never exchanged.
void exchangeSort(Keys& keys) {
    const int n = static_cast<int>(keys.key.size()) - 1;
    for (int i = 1; i <= n - 1; ++i)
        for (int j = i + 1; j <= n; ++j)
            if (keys.key[i] > keys.key[j]) {
                std::swap(keys.key[i], keys.key[j]);
                std::swap(keys.order[i], keys.order[j]);
            }
}

bool hasTies(const Keys& sorted) {
    for (std::size_t i = 2; i < sorted.key.size(); ++i)
        if (sorted.key[i] == sorted.key[i - 1]) return true;
    return false;
}

// Sorts the values both ways; true when some keys tie. Keys are compared bit for bit, so
// a +0 and a -0 that changed places would show.
bool expectSameAsExchangeSort(const std::vector<float>& values, const std::string& what) {
    Keys expected = numbered(values);
    Keys actual = expected;
    exchangeSort(expected);
    zelvora::sortShuffleKeys(static_cast<int>(values.size()), actual.key.data(), actual.order.data());
    EXPECT_EQ(actual.order, expected.order) << what;
    for (std::size_t i = 1; i < values.size() + 1; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(actual.key[i]), std::bit_cast<std::uint32_t>(expected.key[i]))
            << what << ", slot " << i;
        if (::testing::Test::HasFailure()) break;
    }
    return hasTies(expected);
}

TEST(SortShuffleKeys, MatchesTheExchangeSortOnTheProgramsOwnKeyStream) {
    // The shuffles of a full-capacity run: ties among single-precision keys occur in about one
    // shuffle in twenty.
    std::int32_t state = -2;
    int tied = 0;
    const int shuffles = 400 / SCALE_DOWN;
    for (int shuffle = 1; shuffle <= shuffles; ++shuffle) {
        std::vector<float> values(MAX_INDIVIDUALS);
        for (float& value : values) value = zelvora::uniformRandom(state);
        tied += expectSameAsExchangeSort(values, "shuffle " + std::to_string(shuffle)) ? 1 : 0;
        if (HasFailure()) return;
    }
    EXPECT_GT(tied, 0);
}

struct TieStream {
    const char* name;
    std::vector<float> pool; // keys are drawn from these
    int sizes[4];
};

void PrintTo(const TieStream& c, std::ostream* os) { *os << c.name; }

class TiesEverywhere : public ::testing::TestWithParam<TieStream> {};

// Keys drawn from a few values, so that almost every key ties with others; many sizes,
// streams and orders of the tied runs.
TEST_P(TiesEverywhere, MatchTheExchangeSort) {
    const TieStream& stream = GetParam();
    std::mt19937 random(12345);
    for (int n : stream.sizes) {
        const int streams = std::max(1, (n > 500 ? 20 : 300) / SCALE_DOWN);
        for (int k = 0; k < streams; ++k) {
            std::vector<float> values(static_cast<std::size_t>(n));
            for (float& value : values) value = stream.pool[random() % stream.pool.size()];
            expectSameAsExchangeSort(values, "n " + std::to_string(n) + ", stream " + std::to_string(k));
            if (HasFailure()) return;
        }
    }
}

const float HUGE_KEY = std::numeric_limits<float>::max();
const float TINY_KEY = std::numeric_limits<float>::denorm_min();

INSTANTIATE_TEST_SUITE_P(
    SortShuffleKeys, TiesEverywhere,
    ::testing::Values(TieStream{"OneValue", {0.5f}, {2, 3, 40, MAX_INDIVIDUALS}},
                      TieStream{"TwoValues", {0.25f, 0.75f}, {2, 5, 60, MAX_INDIVIDUALS}},
                      TieStream{"ThreeValues", {0.1f, 0.2f, 0.3f}, {3, 7, 100, MAX_INDIVIDUALS}},
                      // Close values share a bucket of the fast sort and tie with their own kind.
                      TieStream{"CloseValues", {0.5f, std::nextafter(0.5f, 1.0f), 0.50002f, 0.4999f}, {4, 9, 200, 1000}},
                      TieStream{"SevenValues", {0.9f, 0.01f, 0.5f, 0.33f, 0.66f, 0.999f, 1e-6f}, {5, 30, 300, MAX_INDIVIDUALS}},
                      // Outside (0, 1): zeros of both signs compare equal; negative and huge keys.
                      TieStream{"BothZeros", {0.0f, -0.0f, 0.5f}, {2, 6, 80, 700}},
                      TieStream{"AnyFiniteFloats", {-0.0f, 0.0f, -2.5f, 1.0f, 7.0f, HUGE_KEY, -HUGE_KEY, TINY_KEY}, {2, 8, 120, 600}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SortShuffleKeys, QuantizedUniformKeysTieInEveryShuffle) {
    // Keys rounded to 1/4096: every shuffle of 1649 keys has hundreds of small tied runs,
    // spread over the whole range as in the program's own stream.
    std::int32_t state = -5;
    const int shuffles = 60 / SCALE_DOWN;
    for (int shuffle = 1; shuffle <= shuffles; ++shuffle) {
        std::vector<float> values(MAX_INDIVIDUALS);
        for (float& value : values) value = std::ceil(zelvora::uniformRandom(state) * 4096.0f) / 4096.0f;
        EXPECT_TRUE(expectSameAsExchangeSort(values, "shuffle " + std::to_string(shuffle)));
        if (HasFailure()) return;
    }
}

TEST(SortShuffleKeys, FewKeysAndOrdersAlreadySorted) {
    expectSameAsExchangeSort({}, "no key");
    expectSameAsExchangeSort({0.3f}, "one key");
    expectSameAsExchangeSort({0.3f, 0.3f}, "two equal keys");
    expectSameAsExchangeSort({0.7f, 0.3f}, "two keys, descending");
    // The documented case: the strict comparison leaves the first of two equal keys behind a
    // smaller one after it.
    expectSameAsExchangeSort({0.5f, 0.5f, 0.1f}, "tie before a smaller key");
    std::vector<float> ascending, descending;
    for (int i = 1; i <= 300; ++i) {
        ascending.push_back(static_cast<float>(i / 3) / 1000.0f);
        descending.push_back(static_cast<float>((300 - i) / 3) / 1000.0f);
    }
    expectSameAsExchangeSort(ascending, "ascending with ties");
    expectSameAsExchangeSort(descending, "descending with ties");
}

// The key sort against the plain exchange sort on keys made to tie far more often than random
// keys do: runs of two, three and many equal keys, +0 beside -0 (equal, so never exchanged),
// negative keys, and the full table of 1649.
TEST(SortShuffleKeys, PlacesEveryKeyAsTheExchangeSortDoes) {
    const std::vector<float> alphabet = {0.25f, 0.0f, -0.0f, 0.5f, -1.0f, 0.75f, 0.1f};
    std::mt19937 gen(2024);
    for (int trial = 1; trial <= 3000; ++trial) {
        const int n = trial % 1000 == 0 ? zelvora::MAX_INDIVIDUALS : 2 + static_cast<int>(gen() % 60);
        const auto letters = 1 + gen() % alphabet.size();
        std::vector<float> key(static_cast<std::size_t>(n) + 2, 9.0f); // guard slots 0 and n + 1
        std::vector<int> order(static_cast<std::size_t>(n) + 2, -1);
        for (int i = 1; i <= n; ++i) {
            key[i] = gen() % 4 == 0 ? static_cast<float>(gen() % 1000) / 1000.0f : alphabet[gen() % letters];
            order[i] = i;
        }
        std::vector<float> expectedKey = key;
        std::vector<int> expectedOrder = order;
        for (int i = 1; i < n; ++i)
            for (int j = i + 1; j <= n; ++j)
                if (expectedKey[i] > expectedKey[j]) {
                    std::swap(expectedKey[i], expectedKey[j]);
                    std::swap(expectedOrder[i], expectedOrder[j]);
                }
        zelvora::sortShuffleKeys(n, key.data(), order.data());
        ASSERT_EQ(order, expectedOrder) << "trial " << trial << ", " << n << " keys";
        for (int i = 0; i <= n + 1; ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(key[i]), std::bit_cast<std::uint32_t>(expectedKey[i]))
                << "trial " << trial << ", slot " << i;
    }
}

} // namespace
