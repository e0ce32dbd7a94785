#include "permutation/shuffle.hpp"

#include <gtest/gtest.h>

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

#include "numeric/uniform_random.hpp"
#include "permutation/key_sort.hpp"
#include "permutation/scratch_files.hpp"
#include "run/input_reader.hpp"
#include "run/tables.hpp"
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

// The first pass of the run, then the permutation test's own reread of the input.
struct LoadedInput {
    std::unique_ptr<zelvora::PopulationList> populations = std::make_unique<zelvora::PopulationList>();
    std::unique_ptr<zelvora::GenotypeTally> observed = std::make_unique<zelvora::GenotypeTally>();
    std::unique_ptr<zelvora::ShuffledData> data = std::make_unique<zelvora::ShuffledData>();
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;

    LoadedInput() = default;
    LoadedInput(const LoadedInput&) = delete;
    LoadedInput& operator=(const LoadedInput&) = delete;
    ~LoadedInput() {
        zelvora::closeAllScratchFiles();
        if (in != nullptr) std::fclose(in);
        if (out != nullptr) std::fclose(out);
    }
};

void loadInput(const std::string& path, LoadedInput& input) {
    zelvora::siteList = zelvora::SiteList{};
    zelvora::siteResults = zelvora::SiteResults{};
    zelvora::closeAllScratchFiles();
    input.in = std::fopen(path.c_str(), "r");
    ASSERT_NE(input.in, nullptr) << path;
    input.out = std::tmpfile();
    ASSERT_NE(input.out, nullptr);
    zelvora::InputFault fault{};
    ::testing::internal::CaptureStdout(); // the first pass reports unknown characters here
    bool read = zelvora::readInputFile(input.in, input.out, *input.populations, *input.observed, fault);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read) << fault.text;
    ASSERT_TRUE(zelvora::loadIndividuals(input.in, input.populations->nPop, input.populations->popName,
                                         *input.data, fault))
        << fault.text;
}

struct ShuffleOutcome {
    std::string text;    // the shuffle file as written
    std::string console; // what the tally printed
};

// One shuffle as the permutation loop runs it: cleared tally, shuffle file, tally, close.
ShuffleOutcome runShuffle(int permNo, LoadedInput& input) {
    zelvora::ShuffledData& data = *input.data;
    data.tally = zelvora::GenotypeTally{};
    data.shuffledSampleSize = {};
    ShuffleOutcome outcome;
    EXPECT_TRUE(zelvora::writeShuffle(permNo, data)) << "shuffle " << permNo;
    if (data.shuffleFile == nullptr) return outcome;
    for (int c = std::getc(data.shuffleFile); c != EOF; c = std::getc(data.shuffleFile))
        outcome.text.push_back(static_cast<char>(c));
    std::rewind(data.shuffleFile);
    ::testing::internal::CaptureStdout();
    zelvora::tallyShuffle(input.populations->nPop, input.populations->popName, data);
    outcome.console = ::testing::internal::GetCapturedStdout();
    zelvora::closeScratchFile(data.shuffleFile);
    data.shuffleFile = nullptr;
    return outcome;
}

std::vector<std::string> column(const std::string& text, int which) {
    std::vector<std::string> words;
    std::istringstream lines(text);
    for (std::string name, genotype; lines >> name >> genotype;) words.push_back(which == 0 ? name : genotype);
    return words;
}

// The tally that the lines of a shuffle file call for, each name counted toward the first
// population of that name; codes numbered in the order of the genotype alphabet.
void expectTallyMatches(const std::string& text, const LoadedInput& input, int permNo) {
    static constexpr char CODES[] = "ACGTRYMWSK1234-";
    const zelvora::PopulationList& pops = *input.populations;
    auto expected = std::make_unique<zelvora::GenotypeTally>();
    zelvora::PopInts sizes{};
    std::istringstream lines(text);
    for (std::string name, genotype; lines >> name >> genotype;) {
        int k = 1;
        while (k <= pops.nPop && name != pops.popName[k].data()) ++k;
        ASSERT_LE(k, pops.nPop) << name;
        ++sizes[k];
        for (int c = 1; c <= zelvora::siteList.nSites; ++c) {
            char ch = genotype[static_cast<std::size_t>(c) - 1];
            if (ch == '.') ++expected->missing[k][c];
            else if (const char* code = std::strchr(CODES, ch); code != nullptr && ch != '\0')
                ++expected->count[k][c][code - CODES + 1];
        }
    }
    const zelvora::ShuffledData& data = *input.data;
    EXPECT_EQ(data.shuffledSampleSize, sizes) << "shuffle " << permNo;
    EXPECT_TRUE(data.tally.count == expected->count) << "codes counted in shuffle " << permNo;
    EXPECT_TRUE(data.tally.missing == expected->missing) << "missing counted in shuffle " << permNo;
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

TEST(TallyShuffle, EveryNameCountsTowardTheFirstPopulationOfThatName) {
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput(support::fixturePath("shuffle-names-in-two-runs.txt"), input));
    const zelvora::PopulationList& pops = *input.populations;
    // The first pass makes a population of every run of equal names: A, B, A.
    ASSERT_EQ(pops.nPop, 3);
    EXPECT_STREQ(pops.popName[1].data(), "A");
    EXPECT_STREQ(pops.popName[2].data(), "B");
    EXPECT_STREQ(pops.popName[3].data(), "A");
    EXPECT_EQ(pops.sampleSize[1], 2);
    EXPECT_EQ(pops.sampleSize[3], 1);

    const zelvora::PopInts expectedSizes = {0, 3, 1, 0};
    for (int permNo = 1; permNo <= 50; ++permNo) {
        runShuffle(permNo, input);
        const zelvora::ShuffledData& data = *input.data;
        EXPECT_EQ(data.shuffledSampleSize, expectedSizes) << "shuffle " << permNo;
        EXPECT_EQ(data.tally.missing[3][1], 0) << "shuffle " << permNo;
        int third = 0;
        for (int code = 1; code <= zelvora::N_CODES; ++code) third += data.tally.count[3][1][code];
        EXPECT_EQ(third, 0) << "shuffle " << permNo;
    }
}

// Strings of every length from nSites to 94 mixing all fifteen codes, the missing mark and bytes
// outside the table (lower case, punctuation, the two bytes of a UTF-8 letter); past nSites each
// string carries more such bytes, which belong to no site and so are never reported.
TEST(TallyShuffle, CountsTheSitesOfEveryStringAndNothingBeyond) {
    static constexpr char KNOWN[] = "ACGTRYMWSK1234-.";
    const std::vector<std::string> unknown = {"a", "x", "*", "~", "\xc3\xa9"};
    const int nSites = 40;
    std::mt19937 gen(7);
    std::string text = "Every character\n30\n" + std::to_string(nSites) + "\n";
    for (int s = 1; s <= nSites; ++s) text += std::to_string(10 * s) + (s < nSites ? " " : "\n");
    int unknownPerShuffle = 0;
    for (int r = 0; r < 30; ++r) {
        std::string genotype;
        while (static_cast<int>(genotype.size()) < nSites) {
            if (gen() % 8 == 0) genotype += unknown[gen() % unknown.size()];
            else genotype += KNOWN[gen() % 16];
        }
        for (int c = 0; c < nSites; ++c)
            unknownPerShuffle += std::strchr(KNOWN, genotype[static_cast<std::size_t>(c)]) == nullptr;
        const std::size_t length = nSites + gen() % (zelvora::GENOTYPE_MAX - nSites + 1);
        while (genotype.size() < length) genotype += gen() % 2 == 0 ? 'q' : KNOWN[gen() % 16];
        genotype.resize(length);
        text += std::string(r < 12 ? "N" : r < 20 ? "S" : "W") + " " + genotype + "\n";
    }
    ASSERT_GT(unknownPerShuffle, 0);
    support::TempDir dir;
    support::writeFile(dir / "every.txt", text);
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput((dir / "every.txt").string(), input));

    std::string reports;
    for (int k = 0; k < unknownPerShuffle; ++k) reports += "Unknow character\n";
    for (int permNo = 1; permNo <= 20; ++permNo) {
        ShuffleOutcome outcome = runShuffle(permNo, input);
        EXPECT_EQ(outcome.console, reports) << "shuffle " << permNo;
        ASSERT_NO_FATAL_FAILURE(expectTallyMatches(outcome.text, input, permNo));
    }
}

// A full table with 94 sites and a population of 1000: a thousand equal genotypes of one
// population at one site (the first five sites are A/A throughout) must all be counted,
// whatever width the tally's counters have.
TEST(TallyShuffle, LargePopulationsCountEveryIndividual) {
    static constexpr char KNOWN[] = "ACGTRYMWSK1234-.";
    const int n = zelvora::MAX_INDIVIDUALS;
    const int nSites = zelvora::MAX_SITES;
    std::mt19937 gen(11);
    std::string text = "Large populations\n" + std::to_string(n) + "\n" + std::to_string(nSites) + "\n";
    for (int s = 1; s <= nSites; ++s) text += std::to_string(s) + (s < nSites ? " " : "\n");
    for (int r = 0; r < n; ++r) {
        std::string genotype;
        for (int c = 0; c < nSites; ++c) genotype += c >= 5 && gen() % 10 == 0 ? KNOWN[gen() % 16] : 'A';
        text += std::string(r < 1000 ? "big" : "small") + " " + genotype + "\n";
    }
    support::TempDir dir;
    support::writeFile(dir / "large.txt", text);
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput((dir / "large.txt").string(), input));
    for (int permNo = 1; permNo <= 3; ++permNo) {
        ShuffleOutcome outcome = runShuffle(permNo, input);
        EXPECT_EQ(outcome.console, "") << "shuffle " << permNo;
        ASSERT_NO_FATAL_FAILURE(expectTallyMatches(outcome.text, input, permNo));
    }
    EXPECT_EQ(input.data->tally.count[1][1][1], 1000);
    EXPECT_EQ(input.data->tally.count[2][5][1], 649);
}

TEST(TallyShuffle, UnknownCharacterIsReportedOnTheConsoleInEveryShuffle) {
    LoadedInput input;
    ASSERT_NO_FATAL_FAILURE(loadInput(support::fixturePath("shuffle-lower-case.txt"), input));
    for (int permNo = 1; permNo <= 2; ++permNo) {
        ShuffleOutcome outcome = runShuffle(permNo, input);
        EXPECT_EQ(outcome.console, "Unknow character\n") << "shuffle " << permNo;
        // The lower-case string counts neither as a genotype nor as missing at site 1.
        const zelvora::ShuffledData& data = *input.data;
        int site1 = 0, site2 = 0;
        for (int k = 1; k <= input.populations->nPop; ++k) {
            site1 += data.tally.missing[k][1];
            site2 += data.tally.missing[k][2];
            for (int code = 1; code <= zelvora::N_CODES; ++code) {
                site1 += data.tally.count[k][1][code];
                site2 += data.tally.count[k][2][code];
            }
        }
        EXPECT_EQ(site1, 2) << "shuffle " << permNo;
        EXPECT_EQ(site2, 3) << "shuffle " << permNo;
    }
}

} // namespace
