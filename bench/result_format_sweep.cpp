// The result-field formatter, the report's fixed-point formatter and the parser against the C
// library, far beyond the unit tests:
//   zelvora_format_sweep [threads]
// 1. every float's value, widened to double, and 10^9 random doubles of the kinds the unit test
//    draws, formatted both ways (" %10.6f" of printable(v); and the report's "%8.4f", "%2.0f" and
//    "%.1f" through fixedText);
// 2. every six-decimal word from -1000.000000 to 1000.000000, read both ways (strtof).
// Prints the number of values checked and of mismatches; runs for some minutes on all cores.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "numeric/fixed_format.hpp"
#include "numeric/undefined_value.hpp"
#include "permutation/result_format.hpp"

namespace {

// Shared by all worker threads. The main thread sets checked back to zero between sweeps, but
// mismatches keeps growing, so the later totals and the exit status cover every sweep so far.
std::atomic<long> checked{0};
std::atomic<long> mismatches{0};

// fetch_add returns the count before this call, so exactly the first ten mismatches of the whole
// run are printed, whichever threads find them; the rest are only counted.
void report(const char* what, const char* detail) {
    if (mismatches.fetch_add(1) < 10) std::fprintf(stderr, "mismatch %s: %s\n", what, detail);
}

// Lengths are compared first, so memcmp looks only at bytes the formatter reports as written and
// needs no terminator in fast. The extra byte in library is for snprintf's NUL.
bool sameText(double value) {
    char fast[zelvora::RESULT_FIELD_MAX];
    char library[zelvora::RESULT_FIELD_MAX + 1];
    int fastLength = zelvora::formatResultValue(fast, value);
    int libraryLength = std::snprintf(library, sizeof library, " %10.6f", zelvora::printable(value));
    return fastLength == libraryLength && std::memcmp(fast, library, static_cast<std::size_t>(fastLength)) == 0;
}

// The report's conversions: width and precision of each.
constexpr int REPORT_FIXED[][2] = {{8, 4}, {2, 0}, {0, 1}};

bool sameFixedText(double value, int width, int precision) {
    char fast[zelvora::FIXED_TEXT_MAX];
    char library[zelvora::FIXED_TEXT_MAX + 1];
    const int fastLength = zelvora::fixedText(fast, value, width, precision);
    const int libraryLength = std::snprintf(library, sizeof library, "%*.*f", width, precision, value);
    return fastLength == libraryLength && std::memcmp(fast, library, static_cast<std::size_t>(fastLength)) == 0;
}

// One value can count as up to four mismatches, one for each format. The detail uses %a because
// hexadecimal shows the double exactly.
void checkValue(double value) {
    char detail[64];
    if (!sameText(value)) {
        std::snprintf(detail, sizeof detail, "%a", value);
        report("format", detail);
    }
    for (const auto& [width, precision] : REPORT_FIXED)
        if (!sameFixedText(value, width, precision)) {
            std::snprintf(detail, sizeof detail, "%%%d.%df of %a", width, precision, value);
            report("fixed", detail);
        }
}

// The range is over bit patterns, so infinities, NaNs and both zeros are covered. It is 64 bits
// wide because the end bound 2^32 does not fit in 32.
void everyFloat(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t bits = from; bits < to; ++bits)
        checkValue(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits))));
    checked += static_cast<long>(to - from);
}

void randomDoubles(unsigned seed, long count) {
    std::mt19937_64 random(seed);
    for (long i = 0; i < count; i += 4) {
        const std::uint64_t bits = random();
        const bool negative = (bits & 1) != 0;
        checkValue(std::bit_cast<double>(bits));
        // The top 53 bits give a fraction in [0, 1), scaled by 2^-30 to 2^39. Bit 0, which picks
        // the sign, is shifted out and does not affect the magnitude.
        double magnitude = std::ldexp(static_cast<double>(bits >> 11) * 0x1p-53, static_cast<int>(random() % 70) - 30);
        checkValue(negative ? -magnitude : magnitude);
        // Halfway between two six-decimal results: 1234567 drawn gives 1.2345675, between 1.234567
        // and 1.234568. Stepping the bit pattern by -4 to 4 then lands on neighbouring doubles on
        // either side, where a slightly inexact rounding shows.
        const double tie = (static_cast<double>(random() % 2000000000) + 0.5) / 1e6;
        const double near = std::bit_cast<double>(std::bit_cast<std::uint64_t>(tie) + (random() % 9) - 4);
        checkValue(negative ? -near : near);
        // The same near the report's ties: ten-thousandths, tenths and halves.
        const double scale = (random() & 1) != 0 ? 1e4 : (random() & 1) != 0 ? 10.0 : 1.0;
        const double reportTie = (static_cast<double>(random() % 2000000000) + 0.5) / scale;
        checkValue(std::bit_cast<double>(std::bit_cast<std::uint64_t>(reportTie) + (random() % 9) - 4));
        // An odd number over 2^7 has exactly seven decimals, the last a 5, so it is a true tie:
        // 1/128 = 0.0078125, which half-to-even rounds to 0.007812. Larger powers give longer
        // exact fractions.
        checkValue(std::ldexp(static_cast<double>(random() % 100000000 * 2 + 1), -7 - static_cast<int>(random() % 14)));
    }
    checked += count;
}

void everyWord(std::int64_t from, std::int64_t to) {
    char word[32];
    for (std::int64_t m = from; m < to; ++m) {
        // The sign is printed apart because the integer division drops it: -5 must become
        // "-0.000005", yet -5 / 1000000 is 0.
        const std::int64_t magnitude = m < 0 ? -m : m;
        int length = std::snprintf(word, sizeof word, "%s%lld.%06lld", m < 0 ? "-" : "",
                                   static_cast<long long>(magnitude / 1000000), static_cast<long long>(magnitude % 1000000));
        float parsed = 0.0f;
        const float library = std::strtof(word, nullptr);
        if (!zelvora::parseResultValue(word, length, parsed) ||
            std::bit_cast<std::uint32_t>(parsed) != std::bit_cast<std::uint32_t>(library))
            report("parse", word);
    }
    checked += static_cast<long>(to - from);
}

// Splits [from, to) into half-open ranges of the rounded-up step, the last one clipped: 10 items
// on 4 threads give 0-3, 3-6, 6-9 and 9-10. Empty ranges start no thread.
template <typename Job>
void onAllThreads(unsigned threads, std::int64_t from, std::int64_t to, Job job) {
    std::vector<std::thread> pool;
    const std::int64_t step = (to - from + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t) {
        std::int64_t begin = from + step * t;
        std::int64_t end = begin + step < to ? begin + step : to;
        if (begin < end) pool.emplace_back(job, begin, end);
    }
    // Joining here makes the counters final before main prints and resets them.
    for (std::thread& thread : pool) thread.join();
}

} // namespace

int main(int argc, char** argv) {
    const unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
    onAllThreads(threads, 0, std::int64_t{1} << 32, [](std::int64_t a, std::int64_t b) {
        everyFloat(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b));
    });
    std::printf("format, every float: %ld values, %ld mismatches\n", checked.load(), mismatches.load());
    checked = 0;
    // The range has one item per thread, so a is the thread's index and gives it its own seed. The
    // values drawn therefore depend on the thread count.
    onAllThreads(threads, 0, threads, [threads](std::int64_t a, std::int64_t) {
        randomDoubles(static_cast<unsigned>(a) + 1, 1000000000L / threads);
    });
    std::printf("format, random doubles: %ld values, %ld mismatches in all\n", checked.load(), mismatches.load());
    checked = 0;
    // The end is exclusive, hence the extra one to include 1000.000000.
    onAllThreads(threads, -1000000000LL, 1000000001LL, everyWord);
    std::printf("parse, every word -1000.000000..1000.000000: %ld words, %ld mismatches in all\n", checked.load(),
                mismatches.load());
    return mismatches.load() == 0 ? 0 : 1;
}
