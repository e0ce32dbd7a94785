// The report's printing without the C library's formatter, against std::snprintf of the same
// format: every value kind the report prints (rounding boundaries and exact ties of every
// precision, negative zero and negatives that round to it, NaN and infinities, the edge of the
// fast range, random doubles of any exponent), every width and precision the report uses, and the
// report's own format strings; formats it does not take go to the library unchanged. The far larger
// sweep (every float, 10^9 random doubles) is bench/result_format_sweep.cpp.
#include "numeric/fixed_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/undefined_value.hpp"

namespace zelvora {
namespace {

std::string library(const char* format, int width, int precision, double value) {
    char text[FIXED_TEXT_MAX + 1];
    const int length = std::snprintf(text, sizeof text, format, width, precision, value);
    return std::string(text, static_cast<std::size_t>(length));
}

std::string fast(double value, int width, int precision) {
    char text[FIXED_TEXT_MAX];
    return std::string(text, static_cast<std::size_t>(fixedText(text, value, width, precision)));
}

// Values at and around the places where a last digit turns: decimal halves (never exact in
// binary, so their neighbours fall either side), binary fractions that are exact ties, and the
// values themselves, each with its neighbours a few units of the last place away.
std::vector<double> boundaryValues() {
    std::vector<double> values;
    auto withNeighbours = [&values](double v) {
        double below = v, above = v;
        for (int step = 0; step < 3; ++step) {
            below = std::nextafter(below, -INFINITY);
            above = std::nextafter(above, INFINITY);
            values.insert(values.end(), {below, above});
        }
        values.push_back(v);
    };
    for (int precision = 0; precision <= FIXED_FAST_PRECISION; ++precision) {
        const double unit = std::pow(10.0, -precision);
        for (int k = 0; k < 300; ++k) {
            withNeighbours((k + 0.5) * unit);
            withNeighbours(-(k + 0.5) * unit);
            withNeighbours(k * unit);
        }
    }
    for (int bits = 1; bits <= 24; ++bits)
        for (int odd = 1; odd < 64; odd += 2) withNeighbours(std::ldexp(odd, -bits));
    for (double big : {999999999.0, 999999999.5, 1e9, 123456789.12345678, 4503599627370495.5, 9007199254740993.0})
        withNeighbours(big);
    const double specials[] = {0.0, -0.0, -1e-300, 1e-300, std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), -0.00004,
                               -0.00005, -0.000050000000000000002, 0.99995, 0.999949999, 9.99995, 99.5, 100.5,
                               INFINITY, -INFINITY, UNDEFINED, -UNDEFINED, printable(std::nan("7"))};
    values.insert(values.end(), std::begin(specials), std::end(specials));
    return values;
}

std::vector<double> randomValues(int count) {
    std::mt19937_64 random(20270104);
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t bits = random();
        values.push_back(std::bit_cast<double>(bits)); // any exponent, NaNs and infinities too
        const double magnitude = std::ldexp(static_cast<double>(random() >> 11) * 0x1p-53,
                                            static_cast<int>(random() % 66) - 34);
        values.push_back((bits & 1) != 0 ? -magnitude : magnitude);
    }
    return values;
}

TEST(FixedText, EqualsPrintfOnBoundariesSpecialsAndRandomValues) {
    const std::vector<double> boundaries = boundaryValues();
    std::vector<double> values = boundaries;
    const std::vector<double> random = randomValues(30000);
    values.insert(values.end(), random.begin(), random.end());
    long mismatches = 0;
    // Every value at the report's width, the boundaries at the other widths too.
    for (const int precision : {0, 1, 2, 4, 6})
        for (const int width : {8, 0, 2, 10}) {
            for (const double value : width == 8 ? values : boundaries) {
                const std::string expected = library("%*.*f", width, precision, value);
                const std::string got = fast(value, width, precision);
                if (got != expected && ++mismatches <= 10)
                    ADD_FAILURE() << "%" << width << "." << precision << "f of " << std::hexfloat << value << ": \""
                                  << got << "\", printf \"" << expected << "\"";
            }
        }
    EXPECT_EQ(mismatches, 0);
}

// The report's own lines, as it prints them: the same characters whichever way.
TEST(FixedText, TheReportsFormatsGiveWhatSnprintfGives) {
    const std::vector<double> values = boundaryValues();
    std::mt19937_64 random(34);
    auto pick = [&] { return values[random() % values.size()]; };
    TextPieces pieces;
    std::string expected;
    char text[4096];
    char fastText[4096];
    for (int round = 0; round < 20000; ++round) {
        const double v[6] = {pick(), pick(), std::floor(std::fabs(pick())), pick(), pick(), printable(pick())};
        const char letter = "ACGT-"[round % 5];
        int length = std::snprintf(text, sizeof text, "\n %c %8.4f %8.4f(%2.0f) %8.4f %8.4f %8.4f", letter, v[0], v[1],
                                   v[2], v[3], v[4], v[5]);
        int fastLength = formatText(fastText, sizeof fastText, "\n %c %8.4f %8.4f(%2.0f) %8.4f %8.4f %8.4f", letter,
                                    v[0], v[1], v[2], v[3], v[4], v[5]);
        ASSERT_EQ(std::string(fastText, static_cast<std::size_t>(fastLength)),
                  std::string(text, static_cast<std::size_t>(length)));
        appendText(pieces, "\n %c %8.4f %8.4f(%2.0f) %8.4f %8.4f %8.4f", letter, v[0], v[1], v[2], v[3], v[4], v[5]);
        expected.append(text, static_cast<std::size_t>(length));
        length = std::snprintf(text, sizeof text, "\n\nsegsite:%s:%d  %8.4f\nThis site accounts for %.1f %% of overall variation",
                               round % 2 ? "chr1" : "Scaffold_12", round * 7919 - 5, v[0], v[1]);
        appendText(pieces, "\n\nsegsite:%s:%d  %8.4f\nThis site accounts for %.1f %% of overall variation",
                   round % 2 ? "chr1" : "Scaffold_12", round * 7919 - 5, v[0], v[1]);
        expected.append(text, static_cast<std::size_t>(length));
    }
    EXPECT_EQ(std::string(pieces.room.data(), pieces.length), expected);
}

// Flags, length modifiers, other conversions and long precisions are the library's: formatText
// declines them, appendText and printText hand them over, and a text too long for the room is
// declined too.
TEST(FixedText, WhatItDoesNotMakeGoesToTheLibrary) {
    char text[256];
    char expected[256];
    EXPECT_EQ(formatText(text, sizeof text, "%-8.4f|", 0.5), -1);
    EXPECT_EQ(formatText(text, sizeof text, "%+d", 3), -1);
    EXPECT_EQ(formatText(text, sizeof text, "%ld", 3L), -1);
    EXPECT_EQ(formatText(text, sizeof text, "%08.3f", 2.0), -1);
    EXPECT_EQ(formatText(text, sizeof text, "%.10f", 2.0), -1);
    EXPECT_EQ(formatText(text, sizeof text, "%e", 2.0), -1);
    EXPECT_EQ(formatText(text, 8, "%8.4f", 2.0), -1); // eight characters and the terminator
    EXPECT_EQ(formatText(text, 9, "%8.4f", 2.0), 8);
    EXPECT_STREQ(text, "  2.0000");

    TextPieces pieces; // from no room at all
    appendText(pieces, "%-8.4f|%+d|%ld|%08.3f|%.10f|%e|%5s|%c", 0.5, 3, 4L, -2.0, 1.0 / 3, 6.02e23, "ab", 'x');
    int length = std::snprintf(expected, sizeof expected, "%-8.4f|%+d|%ld|%08.3f|%.10f|%e|%5s|%c", 0.5, 3, 4L, -2.0,
                               1.0 / 3, 6.02e23, "ab", 'x');
    EXPECT_EQ(std::string(pieces.room.data(), pieces.length), std::string(expected, static_cast<std::size_t>(length)));
    const std::string wide(3000, 'w');
    appendText(pieces, "%s%8.4f", wide.c_str(), 1.5);
    EXPECT_EQ(std::string(pieces.room.data() + length, pieces.length - static_cast<std::size_t>(length)),
              wide + "  1.5000");

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(printText(file, "%8.4f %s %d|%-5d|%.2e", -0.00001, "name", -42, 7, 12345.678), 32);
    std::rewind(file);
    char read[128] = {};
    EXPECT_EQ(std::fread(read, 1, sizeof read, file), 32u);
    std::fclose(file);
    length = std::snprintf(expected, sizeof expected, "%8.4f %s %d|%-5d|%.2e", -0.00001, "name", -42, 7, 12345.678);
    EXPECT_EQ(std::string(read), std::string(expected, static_cast<std::size_t>(length)));
}

} // namespace
} // namespace zelvora
