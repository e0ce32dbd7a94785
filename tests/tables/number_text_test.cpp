/*
 * Checks the text of numbers in two ways: tables fix the exact spelling of chosen doubles, floats
 * and integers, and random bit patterns of both floating types must read back to the value they
 * came from. One helper makes the calls and turns the characters written into a string.
 */
#include "tables/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace {

using zelvora::NUMBER_TEXT_MAX;

// The deduced type reaches numberText unchanged; a plain double parameter would widen a float and
// ask for the longer text.
template <typename Value>
std::string text(Value value) {
    char out[NUMBER_TEXT_MAX];
    // Built from the returned length, so no terminating null is needed in the buffer.
    return std::string(out, static_cast<std::size_t>(zelvora::numberText(out, value)));
}

TEST(NumberText, ShortestTextAndNaForUndefined) {
    struct Case {
        double value;
        const char* expected;
    };
    // "1e-04" takes 5 characters against 6 for "0.0001", while "0.1" takes 3 against 5 for
    // "1e-01".
    const Case cases[] = {
        {0.0, "0"},
        {1.0, "1"},
        {100.0, "100"},
        {0.1, "0.1"},
        {0.525, "0.525"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-0.0302, "-0.0302"},
        {9.9990000999900015e-05, "9.999000099990002e-05"},
        {0.0001, "1e-04"}, // scientific where it is shorter
        {1e-300, "1e-300"},
        {-1.7976931348623157e308, "-1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "NA"},
        {-std::numeric_limits<double>::quiet_NaN(), "NA"},
        {std::numeric_limits<double>::infinity(), "NA"},
        {-std::numeric_limits<double>::infinity(), "NA"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.value), c.expected) << c.value;
}

// A single-precision value gets the digits that tell it from its neighbouring floats, not the 17
// that its widened double needs: the permutation points and thresholds are floats.
TEST(NumberText, ShortestTextOfAFloat) {
    struct Case {
        float value;
        const char* expected;
    };
    const Case cases[] = {
        {0.08458899706602097f, "0.084589"},
        {0.2063492089509964f, "0.20634921"},
        {0.206349f, "0.206349"}, // a point kept with six decimals reads back as those six
        {0.0f, "0"},
        {-1.0f, "-1"},
        {1e-05f, "1e-05"},
        {3.4028235e38f, "3.4028235e+38"},
        {std::numeric_limits<float>::quiet_NaN(), "NA"},
        {std::numeric_limits<float>::infinity(), "NA"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.value), c.expected) << c.value;
}

TEST(NumberText, Integers) {
    EXPECT_EQ(text(17), "17");
    // Written as a subtraction because 2147483648 does not fit an int: negating that literal would
    // give a wider type and test another conversion.
    EXPECT_EQ(text(-2147483647 - 1), "-2147483648");
}

TEST(NumberText, EveryTextReadsBackToTheSameValue) {
    std::mt19937_64 gen(41);
    for (int i = 0; i < 100000; ++i) {
        double value;
        // Random bits reach both signs and very small as well as very large exponents. Infinities
        // and NaNs are drawn again, since their text NA cannot be read back as a number.
        do value = std::bit_cast<double>(gen());
        while (!std::isfinite(value));
        const std::string written = text(value);
        ASSERT_LE(written.size(), static_cast<std::size_t>(NUMBER_TEXT_MAX));
        EXPECT_EQ(std::strtod(written.c_str(), nullptr), value) << written;
    }
}

TEST(NumberText, EveryFloatTextReadsBackToTheSameFloat) {
    std::mt19937 gen(43);
    for (int i = 0; i < 100000; ++i) {
        float value;
        // The generator's result type may be wider than 32 bits, and bit_cast needs equal sizes.
        do value = std::bit_cast<float>(static_cast<std::uint32_t>(gen()));
        while (!std::isfinite(value));
        const std::string written = text(value);
        ASSERT_LE(written.size(), static_cast<std::size_t>(NUMBER_TEXT_MAX));
        // strtof rounds once, straight to float; strtod and a narrowing would round twice and
        // could end on a neighbouring float.
        EXPECT_EQ(std::strtof(written.c_str(), nullptr), value) << written;
    }
}

} // namespace
