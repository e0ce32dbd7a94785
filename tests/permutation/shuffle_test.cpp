#include "permutation/shuffle.hpp"

#include <gtest/gtest.h>

#include "support/stream_of_state.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_reader.hpp"
#include "input/tables.hpp"
#include "numeric/uniform_random.hpp"
#include "permutation/key_sort.hpp"
#include "permutation/scratch_files.hpp"
#include "support/shuffle_run.hpp"
#include "support/test_support.hpp"

namespace {

namespace support = zelvora::testing;
using support::LoadedInput;
using support::loadInput;
using support::runShuffle;
using support::ShuffleOutcome;
using support::expectTallyMatches;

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

struct InputRecords {
    std::vector<std::string> names;
    std::vector<std::string> genotypes;
};

// The records as a plain stream reader sees them; the counts are decimal in the fixtures, the
// site positions need not be.
InputRecords readRecords(const std::string& path) {
    std::ifstream in(path);
    std::string title, position;
    std::getline(in, title);
    int nLines = 0, nSites = 0;
    in >> nLines >> nSites;
    for (int s = 0; s < nSites; ++s) in >> position;
    InputRecords records;
    for (int i = 0; i < nLines; ++i) {
        std::string name, genotype;
        in >> name >> genotype;
        records.names.push_back(name);
        records.genotypes.push_back(genotype);
    }
    return records;
}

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

std::string shuffleText(const InputRecords& records, const std::vector<int>& order) {
    std::string text;
    for (std::size_t i = 1; i < order.size(); ++i)
        text += records.names[i - 1] + " " + records.genotypes[static_cast<std::size_t>(order[i]) - 1] + "\n";
    return text;
}

std::vector<std::string> column(const std::string& text, int which) {
    std::vector<std::string> words;
    std::istringstream lines(text);
    for (std::string name, genotype; lines >> name >> genotype;) words.push_back(which == 0 ? name : genotype);
    return words;
}

TEST(ReferenceStream, ReproducesTheDocumentedStartOfSeedMinusTwo) {
    // The expected shuffles below rest on this reference; check it against the published values.
    ReferenceStream stream(-2);
    const double published[] = {0.4148744, 0.9894732, 0.7742292, 0.2355160, 0.0584806};
    for (double value : published) EXPECT_NEAR(stream.next(), value, 5e-8);
    EXPECT_EQ(stream.firstState(), 1405800761);
}

TEST(WriteShuffle, FirstShuffleOfTheExampleIsFixedBySeedMinusTwo) {
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput(support::fixturePath("example-input.txt"), input));
    // Derived once with the reference stream above: the first 21 keys of seed -2 (0.4148744,
    // 0.9894732, ...) drawn for individuals 1 to 21, then ascending by key (all 21 distinct,
    // so any correct ordering agrees). Line i gets the string of individual FIRST_ORDER[i - 1].
    const std::vector<int> FIRST_ORDER = {5, 15, 10, 18, 4, 19, 21, 1, 13, 16, 7, 12, 17, 11, 6, 9, 3, 14, 20, 2, 8};
    const std::string expected = "lake RC\n"  "lake AC\n"  "lake RC\n"  "lake RC\n"  "lake AC\n"  "lake GC\n"
                                 "lake .C\n"  "lake AC\n"  "river GC\n" "river AC\n" "river RC\n" "river GC\n"
                                 "river RC\n" "river RC\n" "sea RC\n"   "sea AC\n"   "sea AC\n"   "sea G.\n"
                                 "sea GC\n"   "sea AC\n"   "sea GC\n";

    InputRecords records = readRecords(support::fixturePath("example-input.txt"));
    ReferenceStream stream(-2);
    ReferenceShuffle reference = referenceShuffle(21, stream);
    ASSERT_FALSE(reference.tied);
    ASSERT_EQ(std::vector<int>(reference.order.begin() + 1, reference.order.end()), FIRST_ORDER);

    ShuffleOutcome first = runShuffle(1, input);
    EXPECT_EQ(first.text, expected);
    EXPECT_EQ(first.text, shuffleText(records, reference.order));
    // Exactly one draw per individual: the stream stands where the reference stands after 21.
    EXPECT_EQ(input.data->randomState, stream.firstState());
}

struct ShuffledInput {
    const char* name;
    const char* fixture;
    int shuffles;
};

void PrintTo(const ShuffledInput& c, std::ostream* os) { *os << c.name; }

class EveryShuffle : public ::testing::TestWithParam<ShuffledInput> {};

// Names stay in file order, strings are the input's own, permuted as the key stream says,
// and the tally is that of the file.
TEST_P(EveryShuffle, DealsTheStringsAmongTheFixedNames) {
    const ShuffledInput& param = GetParam();
    const std::string path = support::fixturePath(param.fixture);
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput(path, input));
    InputRecords records = readRecords(path);
    const int n = static_cast<int>(records.names.size());
    std::vector<std::string> pool = records.genotypes;
    std::sort(pool.begin(), pool.end());

    ReferenceStream stream(-2);
    for (int permNo = 1; permNo <= param.shuffles; ++permNo) {
        ShuffleOutcome outcome = runShuffle(permNo, input);
        EXPECT_EQ(column(outcome.text, 0), records.names) << "shuffle " << permNo;
        std::vector<std::string> strings = column(outcome.text, 1);
        std::sort(strings.begin(), strings.end());
        EXPECT_EQ(strings, pool) << "shuffle " << permNo;
        EXPECT_EQ(outcome.text, shuffleText(records, referenceShuffle(n, stream).order)) << "shuffle " << permNo;
        EXPECT_EQ(input.data->randomState, stream.firstState()) << "shuffle " << permNo;
        ASSERT_NO_FATAL_FAILURE(expectTallyMatches(outcome.text, input, permNo));
    }
}

INSTANTIATE_TEST_SUITE_P(WriteShuffle, EveryShuffle,
                         ::testing::Values(ShuffledInput{"Example", "example-input.txt", 300},
                                           ShuffledInput{"ThreeSites", "permutation-three-sites.txt", 100},
                                           ShuffledInput{"NamesInTwoRuns", "shuffle-names-in-two-runs.txt", 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteShuffle, ShuffleOneRestartsTheStream) {
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput(support::fixturePath("example-input.txt"), input));
    std::vector<std::string> firstRun;
    for (int permNo = 1; permNo <= 30; ++permNo) firstRun.push_back(runShuffle(permNo, input).text);
    // Another stream in between: the restart must reset the process-wide part of the generator too.
    std::int32_t other = -99;
    for (int k = 0; k < 17; ++k) zelvora::uniformRandom(other);
    for (int permNo = 1; permNo <= 30; ++permNo)
        EXPECT_EQ(runShuffle(permNo, input).text, firstRun[static_cast<std::size_t>(permNo) - 1]) << permNo;
    EXPECT_NE(firstRun[0], firstRun[1]);
}

TEST(WriteShuffle, SingleRecordIsWrittenAsRead) {
    const std::string path = support::fixturePath("shuffle-one-record.txt");
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput(path, input));
    InputRecords records = readRecords(path);
    ASSERT_EQ(records.genotypes[0].size(), 94U); // a name and a string at full capacity
    const std::string line = records.names[0] + " " + records.genotypes[0] + "\n";
    ReferenceStream stream(-2);
    for (int permNo = 1; permNo <= 3; ++permNo) {
        EXPECT_EQ(runShuffle(permNo, input).text, line) << "shuffle " << permNo;
        stream.next();
        EXPECT_EQ(input.data->randomState, stream.firstState()) << "one draw in shuffle " << permNo;
    }
}

// With 1649 individuals single-precision keys tie now and then. The exchange sort leaves a tied
// pair reversed in some shuffles (first in shuffle 7 of seed -2) and in file order in others
// (first in shuffle 120), so neither a stable sort nor one that always exchanges equal keys
// would deal the strings as it does.
TEST(WriteShuffle, TiedKeysGoWhereTheExchangeSortLeavesThem) {
    support::TempDir dir;
    const int n = zelvora::MAX_INDIVIDUALS;
    static constexpr char CODES[] = "ACGTRYMWSK1234-";
    std::string text = "Full table\n" + std::to_string(n) + "\n3\n1 2 3\n";
    for (int i = 0; i < n; ++i) {
        // Distinct strings (three base-15 digits), so the file shows where each one went.
        text += "P" + std::to_string(i / 184 + 1) + " " + CODES[i / 225] + CODES[i / 15 % 15] + CODES[i % 15] + "\n";
    }
    support::writeFile(dir / "full.txt", text);
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput((dir / "full.txt").string(), input));
    InputRecords records = readRecords((dir / "full.txt").string());

    ReferenceStream stream(-2);
    int tiesInFileOrder = 0, tiesReversed = 0;
    for (int permNo = 1; permNo <= 120; ++permNo) {
        ReferenceShuffle reference = referenceShuffle(n, stream);
        if (reference.tied) ++(reference.order == reference.fileOrderTies ? tiesInFileOrder : tiesReversed);
        EXPECT_EQ(runShuffle(permNo, input).text, shuffleText(records, reference.order)) << "shuffle " << permNo;
    }
    EXPECT_GT(tiesInFileOrder, 0);
    EXPECT_GT(tiesReversed, 0);
}

} // namespace
