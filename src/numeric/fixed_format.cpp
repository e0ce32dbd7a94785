#include "numeric/fixed_format.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace zelvora {

namespace {

__extension__ typedef unsigned __int128 Wide; // exact products of a 53-bit significand and 10^6

constexpr std::uint64_t POWER_OF_TEN[FIXED_FAST_PRECISION + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr int SIGNIFICAND_BITS = 52;      // stored bits of a double's significand
constexpr int EXPONENT_OFFSET = 1075;     // the exponent bias plus SIGNIFICAND_BITS
constexpr int SUBNORMAL_EXPONENT = -1074; // the exponent of every subnormal
constexpr int PRODUCT_BITS_MAX = 73;      // a 53-bit significand times 10^6 (below 2^20)
// The room of one line the printing assembles before writing it.
constexpr std::size_t LINE_ROOM = 4096;

// Text of `length` characters placed right-aligned in a field of `width`, as printf pads.
int padded(char* out, const char* text, int length, int width) {
    const int blanks = width > length ? width - length : 0;
    std::memset(out, ' ', static_cast<std::size_t>(blanks));
    std::memcpy(out + blanks, text, static_cast<std::size_t>(length));
    return blanks + length;
}

int withLibrary(char* out, double value, int width, int precision) {
    char text[FIXED_TEXT_MAX + 1];
    const int length = std::snprintf(text, sizeof text, "%*.*f", width, precision, value);
    std::memcpy(out, text, static_cast<std::size_t>(length));
    return length;
}

struct Conversion {
    char kind = 0;      // f c s d i, or 0 for one formatText does not take
    int width = 0;
    int precision = -1; // -1: none given
};

// The conversion after a '%' at `at`, which is moved past it.
Conversion readConversion(const char*& at) {
    Conversion conversion;
    int digits = 0;
    for (; *at >= '0' && *at <= '9'; ++at, ++digits) conversion.width = conversion.width * 10 + (*at - '0');
    // A flag (0 among them) or a width past two digits is left to the library.
    if (digits > 2 || (digits > 0 && at[-digits] == '0')) return Conversion{};
    if (*at == '.') {
        conversion.precision = 0;
        ++at;
        for (digits = 0; *at >= '0' && *at <= '9'; ++at, ++digits)
            conversion.precision = conversion.precision * 10 + (*at - '0');
        if (digits > 1) return Conversion{};
    }
    const char kind = *at;
    if (kind == 'f' && conversion.precision <= FIXED_FAST_PRECISION) conversion.kind = kind;
    if ((kind == 'c' || kind == 's' || kind == 'd' || kind == 'i') && conversion.precision < 0) conversion.kind = kind;
    if (kind != '\0') ++at;
    return conversion;
}

constexpr int TOO_LONG = -1;    // the text would not fit the room
constexpr int NOT_TAKEN = -2;   // a conversion formatText does not make

// The text of formatText, TOO_LONG or NOT_TAKEN (args consumed either way).
int formatList(char* out, std::size_t room, const char* format, std::va_list args) {
    if (room == 0) return TOO_LONG;
    const std::size_t last = room - 1; // the terminator's place
    std::size_t length = 0;
    for (const char* at = format; *at != '\0';) {
        if (*at != '%' || at[1] == '%') {
            if (length == last) return TOO_LONG;
            out[length++] = *at;
            at += *at == '%' ? 2 : 1;
            continue;
        }
        ++at;
        const Conversion conversion = readConversion(at);
        if (conversion.kind == 0) return NOT_TAKEN;
        char text[FIXED_TEXT_MAX];
        int textLength = 0;
        const char* shown = text;
        if (conversion.kind == 'f') {
            const double value = va_arg(args, double);
            textLength = fixedText(text, value, 0, conversion.precision < 0 ? 6 : conversion.precision);
        } else if (conversion.kind == 'c') {
            text[0] = static_cast<char>(va_arg(args, int));
            textLength = 1;
        } else if (conversion.kind == 's') {
            shown = va_arg(args, const char*);
            if (shown == nullptr) return NOT_TAKEN; // the library's "(null)"
            textLength = static_cast<int>(std::strlen(shown));
        } else {
            textLength = static_cast<int>(std::to_chars(text, text + sizeof text, va_arg(args, int)).ptr - text);
        }
        const std::size_t field = static_cast<std::size_t>(std::max(conversion.width, textLength));
        if (last - length < field) return TOO_LONG;
        length += static_cast<std::size_t>(padded(out + length, shown, textLength, conversion.width));
    }
    out[length] = '\0';
    return static_cast<int>(length);
}

} // namespace

std::uint64_t roundedScaled(double magnitude, int precision) {
    const std::uint64_t scale = POWER_OF_TEN[precision];
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = static_cast<int>(bits >> SIGNIFICAND_BITS);
    std::uint64_t significand = bits & ((std::uint64_t{1} << SIGNIFICAND_BITS) - 1);
    int exponent = SUBNORMAL_EXPONENT; // magnitude = significand * 2^exponent
    if (biased != 0) {
        significand |= std::uint64_t{1} << SIGNIFICAND_BITS;
        exponent = biased - EXPONENT_OFFSET;
    }
    if (exponent >= 0) return (significand << exponent) * scale;
    const int shift = -exponent;
    // From a shift past the product's bits on, half a unit exceeds the product: it rounds to 0.
    if (shift > PRODUCT_BITS_MAX + 1) return 0;
    const Wide product = static_cast<Wide>(significand) * scale;
    const Wide kept = product >> shift;
    const Wide rest = product - (kept << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    std::uint64_t rounded = static_cast<std::uint64_t>(kept);
    if (rest > half || (rest == half && (rounded & 1) != 0)) ++rounded;
    return rounded;
}


int fixedText(char* out, double value, int width, int precision) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < FIXED_FAST_LIMIT) || precision < 0 || precision > FIXED_FAST_PRECISION)
        return withLibrary(out, value, width, precision);
    const std::uint64_t scale = POWER_OF_TEN[precision];
    const std::uint64_t rounded = roundedScaled(magnitude, precision);
    char text[32];
    char* at = text;
    // printf shows the sign of any negative value, of one that rounds to zero and of -0 too.
    if (std::signbit(value)) *at++ = '-';
    at = std::to_chars(at, text + sizeof text, rounded / scale).ptr;
    if (precision > 0) {
        *at++ = '.';
        std::uint64_t fraction = rounded % scale;
        for (int place = precision - 1; place >= 0; --place) {
            at[place] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        at += precision;
    }
    return padded(out, text, static_cast<int>(at - text), width);
}

int formatText(char* out, std::size_t room, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const int length = formatList(out, room, format, args);
    va_end(args);
    return length < 0 ? -1 : length;
}

void appendText(TextPieces& text, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    for (;;) {
        if (text.room.size() - text.length < FIXED_TEXT_MAX) text.room.resize(2 * text.room.size() + FIXED_TEXT_MAX);
        std::va_list once;
        va_copy(once, args);
        const int length = formatList(text.room.data() + text.length, text.room.size() - text.length, format, once);
        va_end(once);
        if (length >= 0) {
            text.length += static_cast<std::size_t>(length);
            break;
        }
        if (length == NOT_TAKEN) {
            std::va_list measured;
            va_copy(measured, args);
            const std::size_t needed = static_cast<std::size_t>(std::max(std::vsnprintf(nullptr, 0, format, measured), 0));
            va_end(measured);
            if (text.room.size() - text.length <= needed) text.room.resize(text.length + needed + 1);
            std::vsnprintf(text.room.data() + text.length, needed + 1, format, args);
            text.length += needed;
            break;
        }
        text.room.resize(2 * text.room.size()); // too long for the room left
    }
    va_end(args);
}

int printText(std::FILE* out, const char* format, ...) {
    char line[LINE_ROOM];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    int length = formatList(line, sizeof line, format, args);
    if (length >= 0) {
        if (std::fwrite(line, 1, static_cast<std::size_t>(length), out) != static_cast<std::size_t>(length)) length = -1;
    } else {
        length = std::vfprintf(out, format, again);
    }
    va_end(again);
    va_end(args);
    return length;
}

} // namespace zelvora
