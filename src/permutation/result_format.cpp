#include "permutation/result_format.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numeric/undefined_value.hpp"

namespace zelvora {

namespace {

__extension__ typedef unsigned __int128 Wide; // exact products of a 53-bit significand and 10^6

constexpr std::uint64_t MILLION = 1000000;
constexpr int FIELD_WIDTH = 10;
// Below this the digits fit one 64-bit integer of millionths; the rare larger value,
// inf and NaN go to the C library.
constexpr double FAST_FORMAT_LIMIT = 1e9;
constexpr int FAST_PARSE_WHOLE_DIGITS = 9;
// Longest word handed to strtof; a longer one is no value this program writes.
constexpr int PARSE_WORD_MAX = 2 * RESULT_FIELD_MAX;

// |value| * 10^6 rounded to an integer as printf rounds its last digit: on the exact
// binary value, a tie to even. value is finite, non-negative and below FAST_FORMAT_LIMIT.
std::uint64_t roundedMillionths(double value) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>(bits >> 52);
    std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074; // value = significand * 2^exponent
    if (biased != 0) {
        significand |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    if (exponent >= 0) return (significand << exponent) * MILLION;
    const int shift = -exponent;
    // The product has at most 73 bits: from 2^74 on, half a unit exceeds it and it rounds to 0.
    if (shift > 74) return 0;
    const Wide product = static_cast<Wide>(significand) * MILLION;
    const Wide kept = product >> shift;
    const Wide rest = product - (kept << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    std::uint64_t rounded = static_cast<std::uint64_t>(kept);
    if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
    return rounded;
}

int formatWithLibrary(char* out, double value) {
    char text[RESULT_FIELD_MAX + 1];
    int length = std::snprintf(text, sizeof text, " %10.6f", value);
    std::memcpy(out, text, static_cast<std::size_t>(length));
    return length;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
    for (int d = 0; d < 6; ++d, fraction /= 10) *--at = static_cast<char>('0' + fraction % 10);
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

bool parseResultValue(const char* text, int length, float& value) {
    if (length <= 0) return false;
    // Fast path: the words this program writes, [-]d.dddddd with at most nine whole digits.
    int at = text[0] == '-' ? 1 : 0;
    const int point = length - 7;
    if (point > at && point - at <= FAST_PARSE_WHOLE_DIGITS && text[point] == '.') {
        std::uint64_t millionths = 0;
        bool digitsOnly = true;
        for (int i = at; i < length; ++i) {
            if (i == point) continue;
            digitsOnly = digitsOnly && isDigit(text[i]);
            millionths = millionths * 10 + static_cast<std::uint64_t>(text[i] - '0');
        }
        if (digitsOnly) {
            // millionths < 2^53 converts exactly and the quotient is rounded once, to double.
            // Rounding that double again to float gives strtof's float unless the double fell
            // exactly halfway between two floats; only then is the library asked.
            const double quotient = static_cast<double>(millionths) / static_cast<double>(MILLION);
            const std::uint64_t bits = std::bit_cast<std::uint64_t>(quotient);
            constexpr std::uint64_t BELOW_FLOAT = (std::uint64_t{1} << 29) - 1; // 52 - 23 bits
            if ((bits & BELOW_FLOAT) != (std::uint64_t{1} << 28)) {
                const float magnitude = static_cast<float>(quotient);
                value = at == 1 ? -magnitude : magnitude;
                return true;
            }
        }
    }
    return parseWithLibrary(text, length, value);
}

} // namespace zelvora
