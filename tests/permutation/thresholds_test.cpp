// The stored shuffle values and the points read off them: each value the float its " %10.6f"
// field reads back as, each point the value at its rank of the column sorted with NaN last.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/run_data.hpp"
#include "permutation/permutation_constants.hpp"
#include "permutation/permutation_engine.hpp"
#include "permutation/result_format.hpp"
#include "permutation/value_sort.hpp"
#include "support/shuffle_ranks.hpp"
#include "support/test_support.hpp"

namespace {

using zelvora::N_PERMUTATIONS;

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr float NAN_FLOAT = std::numeric_limits<float>::quiet_NaN();

using zelvora::testing::rankA;
using zelvora::testing::rankB;

// The field as formatted printing writes it, and the float that "%f" scanning reads back from it.
std::string printed(double value) {
    char text[400];
    std::snprintf(text, sizeof text, " %10.6f", std::isnan(value) ? NAN_VALUE : value);
    return text;
}

float scanned(const std::string& field) { return std::strtof(field.c_str(), nullptr); }

// Values where a hand-made formatter or parser goes wrong first: exact binary ties at the sixth
// decimal (odd multiples of 1/128), their neighbours, signed zeros and tiny values, the edges of
// every field width, and a deterministic spread over all magnitudes and signs.
std::vector<double> awkwardValues(int spread) {
    std::vector<double> values = {0.0, -0.0, 1e-300, -4.9e-324, 0.0000005, 0.0000015, -0.0000025,
                                  0.0078125, 0.0234375, -0.0390625, 99.9999995, 99.999999, 100.0, 999.9999995,
                                  999999999.9999995, 1e9, -1e9, 123456789012.5, 1e300,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    std::mt19937_64 gen(17);
    for (int k = 0; k < spread; ++k) {
        const double tie = static_cast<double>(2 * (gen() % 100000000) + 1) / 128.0;
        values.push_back(tie);
        values.push_back(std::nextafter(tie, 0.0));
        values.push_back(-std::nextafter(tie, 1e300));
        const double scaled = std::ldexp(static_cast<double>(gen() >> 11), -static_cast<int>(gen() % 90));
        values.push_back(gen() % 2 == 0 ? scaled : -scaled);
    }
    return values;
}

// The field a value is stored as: " %10.6f" of it, as the design's result files held it.
std::string written(double value) {
    char field[zelvora::RESULT_FIELD_MAX];
    const int length = zelvora::formatResultValue(field, value);
    return std::string(field, static_cast<std::size_t>(length));
}

// Shuffle values given by hand for each site, stored as the test stores them, with the points
// the test reads off each column.
struct StoredColumns {
    int nSites;
    std::vector<std::vector<float>> fst;   // [s][n], slot 0 of each unused
    std::vector<std::vector<float>> theta;
    std::vector<float> fst95, fst99, theta95, theta99;

    // value(n, s): the value of site s in shuffle n.
    StoredColumns(int sites, const std::function<double(int, int)>& fstOf, const std::function<double(int, int)>& thetaOf)
        : nSites(sites), fst(static_cast<std::size_t>(sites) + 1), theta(static_cast<std::size_t>(sites) + 1),
          fst95(static_cast<std::size_t>(sites) + 1), fst99(static_cast<std::size_t>(sites) + 1),
          theta95(static_cast<std::size_t>(sites) + 1), theta99(static_cast<std::size_t>(sites) + 1) {
        zelvora::ShuffleWorker worker;
        const zelvora::ShuffleRanks ranks = zelvora::ranksOf(N_PERMUTATIONS);
        for (int s = 1; s <= nSites; ++s) {
            auto& f = fst[static_cast<std::size_t>(s)];
            auto& t = theta[static_cast<std::size_t>(s)];
            f.assign(N_PERMUTATIONS + 1, 0.0f);
            t.assign(N_PERMUTATIONS + 1, 0.0f);
            for (int n = 1; n <= N_PERMUTATIONS; ++n) {
                f[static_cast<std::size_t>(n)] = zelvora::resultValueAsStored(fstOf(n, s));
                t[static_cast<std::size_t>(n)] = zelvora::resultValueAsStored(thetaOf(n, s));
            }
            const auto at = static_cast<std::size_t>(s);
            zelvora::shufflePoints(f.data(), N_PERMUTATIONS, ranks, worker, fst95[at], fst99[at]);
            zelvora::shufflePoints(t.data(), N_PERMUTATIONS, ranks, worker, theta95[at], theta99[at]);
        }
    }

    // Site s's column sorted as the test's points read it.
    static std::vector<float> sorted(std::vector<float> column) {
        zelvora::sortShuffleValues(N_PERMUTATIONS, column.data());
        return column;
    }
};

struct WrittenValue {
    const char* name;
    double value;
    const char* text;
};

void PrintTo(const WrittenValue& c, std::ostream* os) { *os << c.name; }

class ResultValueText : public ::testing::TestWithParam<WrittenValue> {};

// Every field is set off by a blank, so values of 100 or more cannot run into their neighbour,
// and an undefined value is the one word "nan" whatever sign its bits carry.
TEST_P(ResultValueText, IsSetOffByABlank) { EXPECT_EQ(written(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(StoredField, ResultValueText,
                         ::testing::Values(WrittenValue{"Half", 0.5, "   0.500000"},
                                           WrittenValue{"Zero", 0.0, "   0.000000"},
                                           WrittenValue{"FillsItsField", 123.456789, " 123.456789"},
                                           WrittenValue{"NegativeHundreds", -250.25, " -250.250000"},
                                           WrittenValue{"Thousands", 1000.5, " 1000.500000"},
                                           WrittenValue{"Undefined", NAN_VALUE, "        nan"},
                                           WrittenValue{"UndefinedNegativeBits", -NAN_VALUE, "        nan"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Awkward values stored: each is exactly the float that "%f" scanning makes of its field, bit
// for bit, and the points are those of the column sorted ascending with NaN last.
TEST(StoredValues, AreWhatScanningReadsAndThePointsThoseOfTheSortedColumn) {
    std::vector<double> values = awkwardValues(4900); // 19621 values, the rest of the rows undefined
    values.resize(2 * N_PERMUTATIONS, NAN_VALUE);
    auto site = [&](int n, int s) { return values[static_cast<std::size_t>(2 * (n - 1) + s - 1)]; };
    StoredColumns columns(2, site, [&](int n, int s) { return -site(n, 3 - s); });
    auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    for (int n = 1; n <= N_PERMUTATIONS; ++n)
        for (int s = 1; s <= 2; ++s) {
            const float want = scanned(printed(site(n, s)));
            const float got = columns.fst[static_cast<std::size_t>(s)][static_cast<std::size_t>(n)];
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got));
            } else {
                EXPECT_EQ(bits(got), bits(want)) << printed(site(n, s));
            }
        }
    for (int s = 1; s <= 2; ++s) {
        const std::vector<float> sorted = StoredColumns::sorted(columns.theta[static_cast<std::size_t>(s)]);
        const auto at = static_cast<std::size_t>(s);
        EXPECT_EQ(bits(columns.theta95[at]), bits(sorted[9500])) << "site " << s;
        EXPECT_EQ(bits(columns.theta99[at]), bits(sorted[9900])) << "site " << s;
    }
}

TEST(StoredValues, ValuesOfAHundredOrMoreAreKeptAsWritten) {
    const double fstRow[] = {0, 0.5, 123.456789, -250.25};
    const double thetaRow[] = {0, 99.999999, 1000.5, 100.0};
    StoredColumns columns(3, [&](int, int s) { return fstRow[s]; }, [&](int, int s) { return thetaRow[s]; });
    const float fstExpected[] = {0, 0.5f, 123.456789f, -250.25f};
    const float thetaExpected[] = {0, 99.999999f, 1000.5f, 100.0f};
    for (int s = 1; s <= 3; ++s) {
        const auto at = static_cast<std::size_t>(s);
        EXPECT_EQ(columns.fst95[at], fstExpected[s]) << "site " << s;
        EXPECT_EQ(columns.fst99[at], fstExpected[s]) << "site " << s;
        EXPECT_EQ(columns.theta95[at], thetaExpected[s]) << "site " << s;
        EXPECT_EQ(columns.theta99[at], thetaExpected[s]) << "site " << s;
    }
}

TEST(ShufflePoints, AreThe9500thAnd9900thSmallestOfEachSite) {
    // Every value is exact at six decimals, so the floats stored are the floats of these decimals.
    auto fst = [](int n, int s) { return s == 1 ? rankA(n) / 100.0 : -rankB(n) / 1000.0; };
    auto theta = [](int n, int s) { return s == 1 ? rankB(n) / 10000.0 : 5.0 + rankA(n) / 1000.0; };
    StoredColumns r(2, fst, theta);
    // Site 1 runs from 0.01 to 100.00; site 2 from -10.000 to -0.001, where the 9500th smallest is
    // the 501st largest.
    EXPECT_EQ(r.fst95[1], 95.0f);
    EXPECT_EQ(r.fst99[1], 99.0f);
    EXPECT_EQ(r.fst95[2], -0.501f);
    EXPECT_EQ(r.fst99[2], -0.101f);
    EXPECT_EQ(r.theta95[1], 0.95f);
    EXPECT_EQ(r.theta99[1], 0.99f);
    EXPECT_EQ(r.theta95[2], 14.5f);
    EXPECT_EQ(r.theta99[2], 14.9f);
    for (int s = 1; s <= 2; ++s) {
        int above95 = 0, above99 = 0;
        for (int n = 1; n <= N_PERMUTATIONS; ++n) {
            float value = static_cast<float>(fst(n, s));
            above95 += value > r.fst95[static_cast<std::size_t>(s)];
            above99 += value > r.fst99[static_cast<std::size_t>(s)];
        }
        EXPECT_EQ(above95, 500) << "site " << s;
        EXPECT_EQ(above99, 100) << "site " << s;
    }
}

TEST(ShufflePoints, UndefinedValuesSortAfterEveryNumber) {
    // Fst: ten shuffles undefined, the 9990 others ranked. Theta: 600 undefined, more than the 500
    // above the 95% point, so both its points are undefined.
    auto fst = [](int n, int) { return n % 1000 == 0 ? NAN_VALUE : rankA(n) / 100.0; };
    auto theta = [](int n, int) { return n % 16 == 0 && n <= 9600 ? NAN_VALUE : rankB(n) / 10000.0; };
    StoredColumns r(1, fst, theta);
    std::vector<float> numbers;
    for (int n = 1; n <= N_PERMUTATIONS; ++n)
        if (n % 1000 != 0) numbers.push_back(static_cast<float>(fst(n, 1)));
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(r.fst95[1], numbers[9499]);
    EXPECT_EQ(r.fst99[1], numbers[9899]);
    EXPECT_TRUE(std::isnan(r.theta95[1]));
    EXPECT_TRUE(std::isnan(r.theta99[1]));
}

// Columns of both zeros: where only the heapsort's own placing of +0 and -0 decides the bits at a
// rank, the points are its bits; random mixes of zeros, ties, NaN and numbers besides, in short
// columns and in long ones (whose points are selected among the numbers above a sampled
// threshold), some long ones of distinct numbers in ascending, descending or random order.
TEST(ShufflePoints, AreTheBitsTheSortLeavesAtTheRanks) {
    std::mt19937 random(11);
    const float choices[] = {0.0f, -0.0f, 0.25f, -0.25f, 1.5f, NAN_FLOAT, 1e-7f, -3.0f};
    auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    zelvora::ShuffleWorker worker;
    for (int round = 0; round < 90; ++round) {
        const int n = 1 + static_cast<int>(random() % (round % 3 == 0 ? 6000 : 400));
        const int kinds = 2 + round % 7;
        std::vector<float> column(static_cast<std::size_t>(n) + 1);
        for (int x = 1; x <= n; ++x) column[static_cast<std::size_t>(x)] = choices[random() % kinds];
        if (round % 9 == 3 || round % 9 == 6 || round % 9 == 0)
            for (int x = 1; x <= n; ++x) {
                const int order = round % 9 == 3 ? x : round % 9 == 6 ? n - x : static_cast<int>(random() % 100000);
                column[static_cast<std::size_t>(x)] = x % 50 == 0 ? NAN_FLOAT : static_cast<float>(order) / 7.0f - 200.0f;
            }
        const zelvora::ShuffleRanks ranks = zelvora::ranksOf(n);
        float at95 = 0, at99 = 0;
        zelvora::shufflePoints(column.data(), n, ranks, worker, at95, at99);
        std::vector<float> sorted = column;
        zelvora::sortShuffleValues(n, sorted.data());
        const float want95 = sorted[static_cast<std::size_t>(ranks.rank95)];
        const float want99 = sorted[static_cast<std::size_t>(ranks.rank99)];
        EXPECT_TRUE(std::isnan(want95) ? std::isnan(at95) : bits(at95) == bits(want95)) << "round " << round;
        EXPECT_TRUE(std::isnan(want99) ? std::isnan(at99) : bits(at99) == bits(want99)) << "round " << round;
    }
}

} // namespace
