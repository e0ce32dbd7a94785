// The result-file text written and read without formatted I/O, against the C library:
// every field must hold the characters of printf(" %10.6f", printable(v)), and every word
// must read back as the float strtof (and so "%f") gives.
#include "permutation/result_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "numeric/undefined_value.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long SCALE_DOWN = 20; // the sanitizer build is many times slower: a sparser sweep
#else
constexpr long SCALE_DOWN = 1;
#endif

std::string fastText(double value) {
    char field[zelvora::RESULT_FIELD_MAX];
    return std::string(field, static_cast<std::size_t>(zelvora::formatResultValue(field, value)));
}

std::string libraryText(double value) {
    char field[zelvora::RESULT_FIELD_MAX + 1];
    int length = std::snprintf(field, sizeof field, " %10.6f", zelvora::printable(value));
    return std::string(field, static_cast<std::size_t>(length));
}

// The word of a field, as "%f" meets it after skipping the blanks.
std::string wordOf(const std::string& field) { return field.substr(field.find_first_not_of(' ')); }

struct Sweep {
    long values = 0;
    long mismatches = 0;
};

// One value both ways; on a mismatch the first few are reported with the value's bits.
void check(double value, Sweep& sweep) {
    ++sweep.values;
    const std::string expected = libraryText(value);
    const std::string actual = fastText(value);
    bool same = actual == expected;
    float parsed = 0.0f;
    const std::string word = wordOf(expected);
    const float library = std::strtof(word.c_str(), nullptr);
    if (same) {
        same = zelvora::parseResultValue(word.data(), static_cast<int>(word.size()), parsed) &&
               (std::bit_cast<std::uint32_t>(parsed) == std::bit_cast<std::uint32_t>(library) ||
                (std::isnan(parsed) && std::isnan(library)));
    }
    if (!same && ++sweep.mismatches <= 5)
        ADD_FAILURE() << "value " << std::hexfloat << value << ": wrote \"" << actual << "\", C library \"" << expected
                      << "\"; read back " << parsed << ", strtof " << library;
}

double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

struct NamedValue {
    const char* name;
    double value;
    const char* text;
};

void PrintTo(const NamedValue& c, std::ostream* os) { *os << c.name; }

class ResultFieldText : public ::testing::TestWithParam<NamedValue> {};

// Cases whose text is known by hand: printf rounds the exact binary value, ties to even.
TEST_P(ResultFieldText, IsTheLibrarysText) {
    const NamedValue& c = GetParam();
    EXPECT_EQ(fastText(c.value), c.text);
    EXPECT_EQ(libraryText(c.value), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    FormatResultValue, ResultFieldText,
    ::testing::Values(NamedValue{"Zero", 0.0, "   0.000000"}, NamedValue{"NegativeZero", -0.0, "  -0.000000"},
                      NamedValue{"TinyNegative", -1e-9, "  -0.000000"},
                      // 1/128 and 3/128 end in an exact 5 at the seventh decimal: to even.
                      NamedValue{"TieDown", 0.0078125, "   0.007812"}, NamedValue{"TieUp", 0.0234375, "   0.023438"},
                      NamedValue{"NegativeTie", -0.0078125, "  -0.007812"},
                      NamedValue{"FillsTheField", 123.456789, " 123.456789"},
                      NamedValue{"PastTheField", -250.25, " -250.250000"},
                      NamedValue{"LargestOnTheFastPath", 999999999.0, " 999999999.000000"},
                      NamedValue{"LibraryFromHere", 1e9, " 1000000000.000000"},
                      NamedValue{"Undefined", std::numeric_limits<double>::quiet_NaN(), "        nan"},
                      NamedValue{"UndefinedNegative", -std::numeric_limits<double>::quiet_NaN(), "        nan"},
                      NamedValue{"Infinite", std::numeric_limits<double>::infinity(), "        inf"},
                      NamedValue{"NegativeInfinite", -std::numeric_limits<double>::infinity(), "       -inf"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatResultValue, AgreesWithTheLibraryOnEveryKindOfDouble) {
    std::mt19937_64 random(20240611);
    Sweep sweep;
    const long rounds = 300000 / SCALE_DOWN;
    for (long i = 0; i < rounds; ++i) {
        const std::uint64_t bits = random();
        const bool negative = (bits & 1) != 0;
        // Any bit pattern: huge, subnormal, NaN and infinite values among them.
        check(fromBits(bits), sweep);
        // Magnitudes from 2^-30 to 2^40, both signs: the statistics, small and large.
        double magnitude = std::ldexp(static_cast<double>(bits >> 11) * 0x1p-53, static_cast<int>(random() % 70) - 30);
        check(negative ? -magnitude : magnitude, sweep);
        // Within a few units in the last place of a tie at the seventh decimal, where
        // rounding a scaled double would go wrong.
        const double tie = (static_cast<double>(random() % 2000000000) + 0.5) / 1e6;
        const double near = fromBits(std::bit_cast<std::uint64_t>(tie) + (random() % 9) - 4);
        check(negative ? -near : near, sweep);
        // Exact ties: odd multiples of 2^-7 .. 2^-20, whose seventh decimal is an exact 5.
        const double exactTie = std::ldexp(static_cast<double>(random() % 100000000 * 2 + 1), -7 - static_cast<int>(random() % 14));
        check(negative ? -exactTie : exactTie, sweep);
        // Six-decimal values as the statistics' fields read, and around 1e9 where the library takes over.
        check(static_cast<double>(static_cast<std::int64_t>(random() % 400000000) - 200000000) / 1e6, sweep);
        check(1e9 + (static_cast<double>(random() % 2000) - 1000.0) / 8.0, sweep);
    }
    EXPECT_EQ(sweep.mismatches, 0) << "of " << sweep.values << " values";
}

// Reads every six-decimal word of a range, both signs, against strtof.
long parseMismatches(std::int64_t firstMillionths, std::int64_t count) {
    long mismatches = 0;
    char word[32];
    for (std::int64_t m = firstMillionths; m < firstMillionths + count; ++m) {
        for (int sign = 0; sign < 2; ++sign) {
            int length = std::snprintf(word, sizeof word, "%s%lld.%06lld", sign != 0 ? "-" : "",
                                       static_cast<long long>(m / 1000000), static_cast<long long>(m % 1000000));
            float parsed = 0.0f;
            const float library = std::strtof(word, nullptr);
            bool same = zelvora::parseResultValue(word, length, parsed) &&
                        std::bit_cast<std::uint32_t>(parsed) == std::bit_cast<std::uint32_t>(library);
            if (!same && ++mismatches <= 5) ADD_FAILURE() << "\"" << word << "\" read " << parsed << ", strtof " << library;
        }
    }
    return mismatches;
}

TEST(ParseResultValue, ReadsEverySixDecimalWordAsStrtof) {
    // Every word from 0.000000 to 1.500000, the range of Fst and theta; and every word of a
    // stretch above 2^18, where floats are 1/32 apart and some six-decimal words lie exactly
    // halfway between two of them (262144.015625): the double quotient alone cannot tell
    // which way strtof rounds those.
    EXPECT_EQ(parseMismatches(0, 1500001 / SCALE_DOWN), 0);
    EXPECT_EQ(parseMismatches(262144000000, 1000000 / SCALE_DOWN), 0);
    EXPECT_EQ(parseMismatches(99999500000, 1000000 / SCALE_DOWN), 0);   // 99999.5 to 100000.5
    EXPECT_EQ(parseMismatches(999999000000, 1000000 / SCALE_DOWN), 0);  // floats 1/16 apart, halfway words again
}

struct Word {
    const char* name;
    const char* text;
    bool readable;
};

void PrintTo(const Word& c, std::ostream* os) { *os << c.name; }

class OtherWords : public ::testing::TestWithParam<Word> {};

// Words the fast path does not take go to the library; a word that is no number as a whole
// is not read.
TEST_P(OtherWords, ReadAsStrtofOrRefused) {
    const Word& w = GetParam();
    float parsed = 0.0f;
    const int length = static_cast<int>(std::strlen(w.text));
    ASSERT_EQ(zelvora::parseResultValue(w.text, length, parsed), w.readable);
    if (!w.readable) return;
    const float library = std::strtof(w.text, nullptr);
    if (std::isnan(library)) EXPECT_TRUE(std::isnan(parsed));
    else EXPECT_EQ(std::bit_cast<std::uint32_t>(parsed), std::bit_cast<std::uint32_t>(library));
}

INSTANTIATE_TEST_SUITE_P(
    ParseResultValue, OtherWords,
    ::testing::Values(Word{"Undefined", "nan", true}, Word{"Infinite", "inf", true}, Word{"NegativeInfinite", "-inf", true},
                      Word{"TenDigitsWhole", "1000000000.000000", true}, Word{"Exponent", "1.5e3", true},
                      Word{"FewDecimals", "0.5", true}, Word{"NoDecimals", "12", true},
                      Word{"PlusSign", "+0.250000", true}, Word{"Overflow", "1e39", true},
                      Word{"Empty", "", false}, Word{"Letters", "abc", false}, Word{"TrailingText", "0.500000x", false},
                      Word{"TwoPoints", "0.5.00000", false}, Word{"LoneMinus", "-", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
