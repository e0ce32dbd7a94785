#include "tables/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zelvora {

namespace {

int undefinedText(char* out) {
    std::memcpy(out, UNDEFINED_TEXT, sizeof UNDEFINED_TEXT - 1);
    return static_cast<int>(sizeof UNDEFINED_TEXT - 1);
}

} // namespace

int numberText(char* out, double value) {
    // Infinities count as undefined too: "inf" is no number to R, and no statistic here is
    // meant to be infinite.
    if (!std::isfinite(value)) return undefinedText(out);
    // Without a format, to_chars picks the shorter of fixed and scientific notation, each
    // with the fewest digits that round-trip.
    const std::to_chars_result written = std::to_chars(out, out + NUMBER_TEXT_MAX, value);
    return static_cast<int>(written.ptr - out);
}

int numberText(char* out, float value) {
    if (!std::isfinite(value)) return undefinedText(out);
    const std::to_chars_result written = std::to_chars(out, out + NUMBER_TEXT_MAX, value);
    return static_cast<int>(written.ptr - out);
}

int numberText(char* out, int value) {
    const std::to_chars_result written = std::to_chars(out, out + NUMBER_TEXT_MAX, value);
    return static_cast<int>(written.ptr - out);
}

} // namespace zelvora
