#include "permutation/result_format.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "numeric/fixed_format.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

namespace {

constexpr std::uint64_t MILLION = 1000000;
constexpr int DECIMALS = 6; // MILLION's zeros
constexpr int FIELD_WIDTH = 10;
constexpr int BITS_BELOW_FLOAT = 52 - 23; // significand bits a double has and a float has not
// Below this the digits fit one 64-bit integer of millionths; the rare larger value,
// inf and NaN go to the C library.
constexpr double FAST_FORMAT_LIMIT = 1e9;
constexpr int FAST_PARSE_WHOLE_DIGITS = 9;
// Longest word handed to strtof; a longer one is no value this program writes.
constexpr int PARSE_WORD_MAX = 2 * RESULT_FIELD_MAX;
// Below this a value's millionths are below 2^24, exact as floats (nearly every statistic).
constexpr double SMALL_VALUE_LIMIT = 16.0;
// Far beyond the rounding of a product below 2^24 (at most 2^-30): a fraction nearer a half than
// this goes the exact way.
constexpr double TIE_MARGIN = 0x1p-20;

// |value| * 10^6 rounded to an integer as printf rounds its last digit. value is finite,
// non-negative and below FAST_FORMAT_LIMIT.
std::uint64_t roundedMillionths(double value) { return roundedScaled(value, DECIMALS); }

int formatWithLibrary(char* out, double value) {
    char text[RESULT_FIELD_MAX + 1];
    int length = std::snprintf(text, sizeof text, " %10.6f", value);
    std::memcpy(out, text, static_cast<std::size_t>(length));
    return length;
}

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// [-]d.dddddd with one to FAST_PARSE_WHOLE_DIGITS whole digits: the words this program writes.
bool isFixedSixDecimals(const char* text, int length) {
    const int first = text[0] == '-' ? 1 : 0;
    const int point = length - 1 - DECIMALS;
    if (!(point > first && point - first <= FAST_PARSE_WHOLE_DIGITS && text[point] == '.')) return false;
    for (int place = first; place < length; ++place)
        if (place != point && !isDigit(text[place])) return false;
    return true;
}

// True when the double lies exactly halfway between two floats (its bits below float
// precision are a one and then zeros): only there can rounding it to float differ from
// rounding the decimal it came from.
bool halfwayBetweenFloats(double value) {
    constexpr std::uint64_t BELOW_FLOAT = (std::uint64_t{1} << BITS_BELOW_FLOAT) - 1;
    constexpr std::uint64_t HALF_A_FLOAT_STEP = std::uint64_t{1} << (BITS_BELOW_FLOAT - 1);
    return (std::bit_cast<std::uint64_t>(value) & BELOW_FLOAT) == HALF_A_FLOAT_STEP;
}

bool parseWithLibrary(const char* text, int length, float& value) {
    if (length <= 0 || length > PARSE_WORD_MAX) return false;
    char word[PARSE_WORD_MAX + 1];
    std::memcpy(word, text, static_cast<std::size_t>(length));
    word[length] = '\0';
    char* end = nullptr;
    value = std::strtof(word, &end);
    return end == word + length;
}

} // namespace

int formatResultValue(char* out, double value) {
    value = printable(value);
    if (!(std::fabs(value) < FAST_FORMAT_LIMIT)) return formatWithLibrary(out, value);
    const std::uint64_t millionths = roundedMillionths(std::fabs(value));
    std::uint64_t whole = millionths / MILLION;
    std::uint64_t fraction = millionths % MILLION;
    // Built from the right: six decimals, the point, the whole part, the sign (also of -0).
    char digits[24];
    char* at = digits + sizeof digits;
    for (int d = 0; d < DECIMALS; ++d, fraction /= 10) *--at = static_cast<char>('0' + fraction % 10);
    *--at = '.';
    do {
        *--at = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (std::signbit(value)) *--at = '-';
    const int length = static_cast<int>(digits + sizeof digits - at);
    int written = 0;
    out[written++] = ' ';
    for (int pad = length; pad < FIELD_WIDTH; ++pad) out[written++] = ' ';
    std::memcpy(out + written, at, static_cast<std::size_t>(length));
    return written + length;
}

float resultValueAsStored(double value) {
    value = printable(value);
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    const double magnitude = std::fabs(value);
    if (magnitude < SMALL_VALUE_LIMIT) {
        // The product by 10^6, rounded once, lies within 2^-30 of the exact one: unless its
        // fraction is that close to a half, it rounds to the same millionths (below 2^24).
        const double scaled = magnitude * static_cast<double>(MILLION);
        const std::int64_t whole = static_cast<std::int64_t>(scaled);
        const double fraction = scaled - static_cast<double>(whole); // exact
        if (std::fabs(fraction - 0.5) > TIE_MARGIN) {
            const std::int64_t millionths = whole + (fraction > 0.5 ? 1 : 0);
            // Both exact in single precision, so the division rounds the decimal's exact value
            // once, as the reading of its text does.
            const float stored = static_cast<float>(millionths) / static_cast<float>(MILLION);
            return std::signbit(value) ? -stored : stored;
        }
    }
    if (std::fabs(value) < FAST_FORMAT_LIMIT) {
        const std::uint64_t millionths = roundedMillionths(std::fabs(value));
        // The text's digits are these millionths; the reading rounds them as parseResultValue does.
        const double quotient = static_cast<double>(millionths) / static_cast<double>(MILLION);
        if (!halfwayBetweenFloats(quotient)) {
            const float magnitude = static_cast<float>(quotient);
            return std::signbit(value) ? -magnitude : magnitude;
        }
    }
    char field[RESULT_FIELD_MAX];
    const int length = formatResultValue(field, value);
    int start = 0;
    while (start < length && field[start] == ' ') ++start;
    float stored = std::numeric_limits<float>::quiet_NaN();
    if (!parseResultValue(field + start, length - start, stored)) return std::numeric_limits<float>::quiet_NaN();
    return stored;
}

bool parseResultValue(const char* text, int length, float& value) {
    if (length <= 0) return false;
    if (isFixedSixDecimals(text, length)) {
        const bool negative = text[0] == '-';
        std::uint64_t millionths = 0;
        for (int place = negative ? 1 : 0; place < length; ++place)
            if (text[place] != '.') millionths = millionths * 10 + static_cast<std::uint64_t>(text[place] - '0');
        // millionths < 2^53 converts exactly and the quotient is rounded once, to double.
        // Rounding that double again to float gives strtof's float unless the double fell
        // exactly halfway between two floats; only then is the library asked.
        const double quotient = static_cast<double>(millionths) / static_cast<double>(MILLION);
        if (!halfwayBetweenFloats(quotient)) {
            const float magnitude = static_cast<float>(quotient);
            value = negative ? -magnitude : magnitude;
            return true;
        }
    }
    return parseWithLibrary(text, length, value);
}

} // namespace zelvora
