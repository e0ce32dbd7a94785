#include "permutation/thresholds.hpp"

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

#include "input/tables.hpp"
#include "permutation/scratch_files.hpp"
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

// One site's field as the result store writes it in its row, without the row's line feed.
std::string written(double value) {
    zelvora::ResultStore store{std::tmpfile(), std::tmpfile()};
    zelvora::SiteValues row{};
    row[1] = value;
    zelvora::writeResultRow(store, 1, row, row);
    std::string text = zelvora::testing::streamText(store.fstFile);
    std::fclose(store.fstFile);
    std::fclose(store.thetaFile);
    return text.substr(0, text.size() - 1);
}

// Result files filled by hand, as the shuffle loop would fill them.
struct ResultFiles {
    std::unique_ptr<zelvora::PermutationResults> results = std::make_unique<zelvora::PermutationResults>();

    // value(n, s): the value of site s in shuffle n.
    ResultFiles(int nSites, const std::function<double(int, int)>& fst, const std::function<double(int, int)>& theta) {
        zelvora::closeAllScratchFiles();
        zelvora::resetSharedTables();
        zelvora::siteList.nSites = nSites;
        for (int s = 1; s <= nSites; ++s) zelvora::siteList.sitePos[s] = 100 * s;
        EXPECT_TRUE(zelvora::openResultStore(results->store));
        zelvora::SiteValues fstRow{}, thetaRow{};
        for (int n = 1; n <= N_PERMUTATIONS; ++n) {
            for (int s = 1; s <= nSites; ++s) {
                fstRow[s] = fst(n, s);
                thetaRow[s] = theta(n, s);
            }
            zelvora::writeResultRow(results->store, nSites, fstRow, thetaRow);
        }
        EXPECT_TRUE(zelvora::resultRowsWritten(results->store));
    }
    ResultFiles(const ResultFiles&) = delete;
    ResultFiles& operator=(const ResultFiles&) = delete;
    ~ResultFiles() { zelvora::closeAllScratchFiles(); }

    // The site pass, its console progress kept out of the test log.
    bool computeThresholds() {
        ::testing::internal::CaptureStdout();
        bool read = zelvora::computeSiteThresholds(*results);
        console = ::testing::internal::GetCapturedStdout();
        return read;
    }

    std::string console;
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

INSTANTIATE_TEST_SUITE_P(WriteResultRow, ResultValueText,
                         ::testing::Values(WrittenValue{"Half", 0.5, "   0.500000"},
                                           WrittenValue{"Zero", 0.0, "   0.000000"},
                                           WrittenValue{"FillsItsField", 123.456789, " 123.456789"},
                                           WrittenValue{"NegativeHundreds", -250.25, " -250.250000"},
                                           WrittenValue{"Thousands", 1000.5, " 1000.500000"},
                                           WrittenValue{"Undefined", NAN_VALUE, "        nan"},
                                           WrittenValue{"UndefinedNegativeBits", -NAN_VALUE, "        nan"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Rows of every site, in both files: each field what formatted printing writes, a line feed
// after each row.
TEST(WriteResultRow, WritesWhatFormattedPrintingWrites) {
    zelvora::ResultStore store{std::tmpfile(), std::tmpfile()};
    const std::vector<double> values = awkwardValues(20000);
    std::string expected;
    zelvora::SiteValues fstRow{}, thetaRow{};
    for (std::size_t first = 0; first < values.size(); first += zelvora::MAX_SITES) {
        const int nSites = static_cast<int>(std::min<std::size_t>(zelvora::MAX_SITES, values.size() - first));
        for (int s = 1; s <= nSites; ++s) {
            fstRow[s] = values[first + static_cast<std::size_t>(s) - 1];
            thetaRow[s] = fstRow[s];
            expected += printed(fstRow[s]);
        }
        expected += "\n";
        zelvora::writeResultRow(store, nSites, fstRow, thetaRow);
    }
    ASSERT_TRUE(zelvora::resultRowsWritten(store));
    const std::string text = zelvora::testing::streamText(store.fstFile);
    EXPECT_EQ(zelvora::testing::streamText(store.thetaFile), text);
    std::fclose(store.fstFile);
    std::fclose(store.thetaFile);
    std::size_t at = 0;
    while (at < text.size() && at < expected.size() && text[at] == expected[at]) ++at;
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_EQ(at, expected.size()) << "first difference near: \"" << text.substr(at < 40 ? 0 : at - 40, 80)
                                   << "\" expected \"" << expected.substr(at < 40 ? 0 : at - 40, 80) << "\"";
}

// Two sites of awkward values read back and sorted: each column holds exactly the floats that
// "%f" scanning makes of the fields written, bit for bit, in ascending order with NaN last.
TEST(ComputeSiteThresholds, ReadsBackWhatScanningReads) {
    std::vector<double> values = awkwardValues(4900); // 19621 values, the rest of the rows undefined
    values.resize(2 * N_PERMUTATIONS, NAN_VALUE);
    auto site = [&](int n, int s) { return values[static_cast<std::size_t>(2 * (n - 1) + s - 1)]; };
    ResultFiles files(2, site, [&](int n, int s) { return -site(n, 3 - s); });
    ASSERT_TRUE(files.computeThresholds());
    const zelvora::PermutationResults& r = *files.results;

    auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    std::vector<std::uint32_t> expected, read;
    std::vector<float> expectedSorted;
    for (int n = 1; n <= N_PERMUTATIONS; ++n) {
        float value = scanned(printed(-site(n, 1))); // the last site's theta column
        expected.push_back(bits(value));
        expectedSorted.push_back(value);
        read.push_back(bits(r.thetaColumn[n]));
    }
    std::sort(expected.begin(), expected.end());
    std::sort(read.begin(), read.end());
    EXPECT_TRUE(read == expected) << "the read-back values differ from those scanned";
    const auto numbers = std::stable_partition(expectedSorted.begin(), expectedSorted.end(),
                                               [](float v) { return !std::isnan(v); }) - expectedSorted.begin();
    EXPECT_TRUE(std::is_sorted(r.thetaColumn.begin() + 1, r.thetaColumn.begin() + 1 + numbers));
    EXPECT_TRUE(std::all_of(r.thetaColumn.begin() + 1 + numbers, r.thetaColumn.end(),
                            [](float v) { return std::isnan(v); }));
}

TEST(ComputeSiteThresholds, ValuesOfAHundredOrMoreReadBackAsWritten) {
    // 0.5 just before 123.456789: without the separating blank the two would read as one number.
    const double fstRow[] = {0, 0.5, 123.456789, -250.25};
    const double thetaRow[] = {0, 99.999999, 1000.5, 100.0};
    ResultFiles files(3, [&](int, int s) { return fstRow[s]; }, [&](int, int s) { return thetaRow[s]; });
    const zelvora::PermutationResults& r = *files.results;
    ASSERT_TRUE(files.computeThresholds());
    const float fstExpected[] = {0, 0.5f, 123.456789f, -250.25f};
    const float thetaExpected[] = {0, 99.999999f, 1000.5f, 100.0f};
    for (int s = 1; s <= 3; ++s) {
        EXPECT_EQ(r.fst95[s], fstExpected[s]) << "site " << s;
        EXPECT_EQ(r.fst99[s], fstExpected[s]) << "site " << s;
        EXPECT_EQ(r.theta95[s], thetaExpected[s]) << "site " << s;
        EXPECT_EQ(r.theta99[s], thetaExpected[s]) << "site " << s;
    }
    // The last site's column, read back in every shuffle.
    EXPECT_EQ(std::count(r.fstColumn.begin() + 1, r.fstColumn.end(), -250.25f), N_PERMUTATIONS);
    EXPECT_EQ(std::count(r.thetaColumn.begin() + 1, r.thetaColumn.end(), 100.0f), N_PERMUTATIONS);
}

TEST(ComputeSiteThresholds, ThresholdsAreThe9500thAnd9900thSmallestOfEachSite) {
    // Every value is exact at six decimals, so the floats read back are the floats of these decimals.
    auto fst = [](int n, int s) { return s == 1 ? rankA(n) / 100.0 : -rankB(n) / 1000.0; };
    auto theta = [](int n, int s) { return s == 1 ? rankB(n) / 10000.0 : 5.0 + rankA(n) / 1000.0; };
    ResultFiles files(2, fst, theta);
    const zelvora::PermutationResults& r = *files.results;
    ASSERT_TRUE(files.computeThresholds());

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
            above95 += value > r.fst95[s];
            above99 += value > r.fst99[s];
        }
        EXPECT_EQ(above95, 500) << "site " << s;
        EXPECT_EQ(above99, 100) << "site " << s;
    }

    EXPECT_EQ(files.console, "Obtaining 95% and 99% limits for Fst and Theta\n"
                             "\nFor seg. site: 100 (1 of 2)\n....Reading....\n....sorting....\n"
                             "\nFor seg. site: 200 (2 of 2)\n....Reading....\n....sorting....\n");
}

TEST(ComputeSiteThresholds, UndefinedValuesReadBackAndSortAfterEveryNumber) {
    // Site 1 (Fst): ten shuffles undefined, the 9990 others ranked. Site 1 (theta): 600 undefined,
    // more than the 500 above the 95% point, so both its thresholds are undefined.
    auto fst = [](int n, int) { return n % 1000 == 0 ? NAN_VALUE : rankA(n) / 100.0; };
    auto theta = [](int n, int) { return n % 16 == 0 && n <= 9600 ? NAN_VALUE : rankB(n) / 10000.0; };
    ResultFiles files(1, fst, theta);
    const zelvora::PermutationResults& r = *files.results;
    ASSERT_TRUE(files.computeThresholds());

    std::vector<float> numbers;
    for (int n = 1; n <= N_PERMUTATIONS; ++n)
        if (n % 1000 != 0) numbers.push_back(static_cast<float>(fst(n, 1)));
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(r.fst95[1], numbers[9499]);
    EXPECT_EQ(r.fst99[1], numbers[9899]);
    EXPECT_TRUE(std::isnan(r.theta95[1]));
    EXPECT_TRUE(std::isnan(r.theta99[1]));

    // The sorted column: the numbers ascending in front, then the undefined values.
    EXPECT_TRUE(std::equal(numbers.begin(), numbers.end(), r.fstColumn.begin() + 1));
    EXPECT_TRUE(std::all_of(r.fstColumn.begin() + 9991, r.fstColumn.end(), [](float v) { return std::isnan(v); }));
    EXPECT_TRUE(std::all_of(r.thetaColumn.begin() + 9401, r.thetaColumn.end(), [](float v) { return std::isnan(v); }));
    EXPECT_TRUE(std::is_sorted(r.thetaColumn.begin() + 1, r.thetaColumn.begin() + 9401));
}

} // namespace
