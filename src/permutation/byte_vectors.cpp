#include "permutation/byte_vectors.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "input/genotype_codes.hpp"
#include "permutation/shuffle.hpp"

namespace zelvora {

namespace {

static_assert(SHUFFLE_TEXT_SLACK >= static_cast<int>(sizeof(GenotypeString)) + TALLY_LANES_MAX);

// The genotype counts are taken WIDTH sites at a time, one byte lane per site: for each of
// the 16 counted bytes (the 15 codes and the missing mark) a vector of byte counters adds 1
// in every lane whose byte equals it. A site's lanes together count at most one byte per
// line, so the lines they fall short by are its unknown characters, which count as missing.
constexpr int COUNTED = N_CODES + 1;
constexpr std::array<char, COUNTED> COUNTED_BYTE = [] {
    std::array<char, COUNTED> bytes{};
    for (int code = 1; code <= N_CODES; ++code) bytes[static_cast<std::size_t>(code - 1)] = GENOTYPE_LETTERS[code];
    bytes[N_CODES] = MISSING_CHAR; // counted byte b is code b + 1, the last the missing mark
    return bytes;
}();

// The counted bytes are exactly the bytes the genotype table classifies.
constexpr bool countsEveryClassifiedByte() {
    int classified = 0;
    for (int byte = 0; byte < 256; ++byte) classified += CHAR_CLASS[static_cast<std::size_t>(byte)] != UNKNOWN_CHAR ? 1 : 0;
    for (int b = 0; b < COUNTED; ++b) {
        int expected = b < N_CODES ? b + 1 : MISSING_MARK;
        if (CHAR_CLASS[static_cast<unsigned char>(COUNTED_BYTE[static_cast<std::size_t>(b)])] != expected) return false;
    }
    return classified == COUNTED;
}
static_assert(countsEveryClassifiedByte());

constexpr int LANE_LIMIT = 255; // lines counted before the byte counters must be emptied
constexpr int AT_ONCE = 8;      // counted bytes per pass: counters and bytes stay in registers

template <int WIDTH>
struct ByteVector {
    typedef std::uint8_t type __attribute__((vector_size(WIDTH)));
};

// Tallies sites first+1..first+width (width <= WIDTH) of nStrings strings into population p; returns
// the unknown characters among them. Reads WIDTH bytes of each string from site `first` on,
// past the end of the last string: the shuffle text keeps TALLY_LANES_MAX bytes of slack.
// Always inlined, so that the wide caller compiles it with AVX2.
template <int WIDTH>
[[gnu::always_inline]] inline long tallySites(const char* const* strings, int nStrings, int first, int width, int p,
                                              GenotypeTally& tally) {
    using Bytes = typename ByteVector<WIDTH>::type;
    long unknown = 0;
    for (int from = 0; from < nStrings; from += LANE_LIMIT) {
        const int to = std::min(nStrings, from + LANE_LIMIT);
        Bytes known{};
        for (int pass = 0; pass < COUNTED; pass += AT_ONCE) {
            Bytes counted[AT_ONCE];
            Bytes sum[AT_ONCE];
#pragma GCC unroll 8
            for (int b = 0; b < AT_ONCE; ++b) {
                counted[b] = Bytes{} + static_cast<std::uint8_t>(COUNTED_BYTE[static_cast<std::size_t>(pass + b)]);
                sum[b] = Bytes{};
            }
            for (int i = from; i < to; ++i) {
                Bytes bytes;
                std::memcpy(&bytes, strings[i] + first, sizeof bytes);
#pragma GCC unroll 8
                for (int b = 0; b < AT_ONCE; ++b) sum[b] -= reinterpret_cast<Bytes>(bytes == counted[b]); // -1 where equal
            }
#pragma GCC unroll 8
            for (int b = 0; b < AT_ONCE; ++b) {
                known += sum[b];
                const int c = pass + b + 1; // the code counted, or MISSING_MARK
                for (int q = 0; q < width; ++q) {
                    const int s = first + q + 1;
                    if (c <= N_CODES) tally.count[p][s][c] += sum[b][q];
                    else tally.missing[p][s] += sum[b][q];
                }
            }
        }
        for (int q = 0; q < width; ++q) {
            // An unknown character carries no genotype: missing at its site, as a '.' is.
            const int unknownHere = (to - from) - known[q];
            tally.missing[p][first + q + 1] += unknownHere;
            unknown += unknownHere;
        }
    }
    return unknown;
}

template <int WIDTH>
[[gnu::always_inline]] inline long tallyPopulation(const char* const* strings, int nStrings, int nSites, int p,
                                                   GenotypeTally& tally) {
    long unknown = 0;
    for (int first = 0; first < nSites; first += WIDTH)
        unknown += tallySites<WIDTH>(strings, nStrings, first, std::min(WIDTH, nSites - first), p, tally);
    return unknown;
}

// 16 lanes: the vectors every processor of this family has.
long tallyPopulationNarrow(const char* const* strings, int nStrings, int nSites, int p, GenotypeTally& tally) {
    return tallyPopulation<16>(strings, nStrings, nSites, p, tally);
}

#if defined(__x86_64__) && defined(__GNUC__)
// 32 lanes, compiled for AVX2 and run only where the processor has it: half the passes.
static_assert(TALLY_LANES_MAX == 32);
__attribute__((target("avx2"))) long tallyPopulationWide(const char* const* strings, int nStrings, int nSites, int p,
                                                          GenotypeTally& tally) {
    return tallyPopulation<32>(strings, nStrings, nSites, p, tally);
}
#else
long tallyPopulationWide(const char* const* strings, int nStrings, int nSites, int p, GenotypeTally& tally) {
    return tallyPopulationNarrow(strings, nStrings, nSites, p, tally);
}
#endif

} // namespace

// True when one of text[0..length-1] lies below '!', as every white-space byte does; 16 bytes at
// a time, the last 16 overlapping the ones before.
bool holdsByteBelowBang(const char* text, int length) {
    using Bytes = ByteVector<16>::type;
    constexpr int STEP = sizeof(Bytes);
    if (length < STEP) {
        for (int at = 0; at < length; ++at)
            if (static_cast<unsigned char>(text[at]) < '!') return true;
        return false;
    }
    Bytes below{};
    auto check = [&](int from) {
        Bytes bytes;
        std::memcpy(&bytes, text + from, sizeof bytes);
        below |= reinterpret_cast<Bytes>(bytes < '!');
    };
    for (int at = 0; at + STEP <= length; at += STEP) check(at);
    check(length - STEP);
    std::uint64_t halves[2];
    std::memcpy(halves, &below, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

bool wideTallyAvailable() {
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

long tallyFullStrings(TallyWidth width, const char* const* strings, int nStrings, int nSites, int p, GenotypeTally& tally) {
    return width == TallyWidth::Wide ? tallyPopulationWide(strings, nStrings, nSites, p, tally)
                                     : tallyPopulationNarrow(strings, nStrings, nSites, p, tally);
}

long tallyStringScalar(const char* text, int length, int nSites, int p, GenotypeTally& tally) {
    long unknown = 0;
    for (int s = 1; s <= nSites; ++s) {
        int code = s <= length ? classifyGenotypeChar(text[s - 1]) : UNKNOWN_CHAR;
        if (code != MISSING_MARK && code != UNKNOWN_CHAR) {
            ++tally.count[p][s][code];
            continue;
        }
        ++tally.missing[p][s]; // an unknown character counts as missing, as in the first pass
        if (code == UNKNOWN_CHAR) ++unknown;
    }
    return unknown;
}

} // namespace zelvora
