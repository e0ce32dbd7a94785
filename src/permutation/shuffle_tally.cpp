#include "permutation/shuffle_tally.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "run/genotype_codes.hpp"
#include "run/text_scan.hpp"

namespace zelvora {

namespace {

// One word of the text: where it starts and how long it is, -1 when the text has ended.
struct Word {
    const char* text;
    int length;
};

// Eight bytes of the text as one integer; the text has slack behind it for the last ones.
std::uint64_t eightBytes(const char* text) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, text, sizeof bytes);
    return bytes;
}

// Where the first of eight bytes below '!' stands (8 when there is none): a byte below '!'
// sets its high bit in the difference while its own high bit is clear. Only such a byte
// borrows from its neighbour, so the first flag is exact where the first byte is the lowest;
// on a machine of the other byte order it may fall on a '!' just before one, which the
// caller's test for white space then refuses.
int firstBelowBang(std::uint64_t bytes) {
    constexpr std::uint64_t EACH = 0x0101010101010101u;
    const std::uint64_t below = (bytes - EACH * '!') & ~bytes & (EACH << 7);
    if (below == 0) return 8;
    return (std::endian::native == std::endian::little ? std::countr_zero(below) : std::countl_zero(below)) / 8;
}

// The first n (<= 8) of eight bytes.
std::uint64_t leading(std::uint64_t bytes, int n) {
    if (n >= 8) return bytes;
    const std::uint64_t kept = (std::uint64_t{1} << (8 * n)) - 1;
    return bytes & (std::endian::native == std::endian::little ? kept : ~(~std::uint64_t{0} >> (8 * n)));
}

Word nextWord(const char*& at, const char* end) {
    while (at < end && isBlank(*at)) ++at;
    const char* start = at;
    if (start == end) return {start, -1};
    // A name usually ends, with a blank, within its first eight bytes.
    const int ahead = firstBelowBang(eightBytes(at));
    if (ahead < 8 && at + ahead < end && isBlank(at[ahead])) {
        at += ahead;
        return {start, ahead};
    }
    while (at < end && !isBlank(*at)) ++at;
    return {start, static_cast<int>(at - start)};
}

bool sameWord(Word a, Word b) {
    if (a.length != b.length) return false;
    for (int i = 0; i < a.length; i += 8)
        if (leading(eightBytes(a.text + i) ^ eightBytes(b.text + i), a.length - i) != 0) return false;
    return true;
}

// The genotype counts are taken WIDTH sites at a time, one byte lane per site: for each of
// the 16 counted bytes (the 15 codes and the missing mark) a vector of byte counters adds 1
// in every lane whose byte equals it. A site's lanes together count at most one byte per
// line, so the lines they fall short by are its unknown characters.
constexpr int COUNTED = N_CODES + 1;
constexpr std::array<char, COUNTED> COUNTED_BYTE = [] {
    std::array<char, COUNTED> bytes{};
    for (int code = 1; code <= N_CODES; ++code) bytes[static_cast<std::size_t>(code - 1)] = GENOTYPE_LETTERS[code];
    bytes[N_CODES] = MISSING_CHAR; // counted byte i is code i + 1, the last the missing mark
    return bytes;
}();

// The counted bytes are exactly the bytes the genotype table classifies.
constexpr bool countsEveryClassifiedByte() {
    int classified = 0;
    for (int byte = 0; byte < 256; ++byte) classified += CHAR_CLASS[static_cast<std::size_t>(byte)] != UNKNOWN_CHAR ? 1 : 0;
    for (int i = 0; i < COUNTED; ++i) {
        int expected = i < N_CODES ? i + 1 : MISSING_MARK;
        if (CHAR_CLASS[static_cast<unsigned char>(COUNTED_BYTE[static_cast<std::size_t>(i)])] != expected) return false;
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

// Tallies sites first+1..first+width (width <= WIDTH) of n strings into population k; returns
// the unknown characters among them. Reads WIDTH bytes of each string from site `first` on.
// Always inlined, so that the wide caller compiles it with AVX2.
template <int WIDTH>
[[gnu::always_inline]] inline long tallySites(const char* const* strings, int n, int first, int width, int k,
                                              GenotypeTally& tally) {
    using Bytes = typename ByteVector<WIDTH>::type;
    long unknown = 0;
    for (int from = 0; from < n; from += LANE_LIMIT) {
        const int to = std::min(n, from + LANE_LIMIT);
        Bytes known{};
        for (int pass = 0; pass < COUNTED; pass += AT_ONCE) {
            Bytes counted[AT_ONCE];
            Bytes sum[AT_ONCE];
#pragma GCC unroll 8
            for (int i = 0; i < AT_ONCE; ++i) {
                counted[i] = Bytes{} + static_cast<std::uint8_t>(COUNTED_BYTE[static_cast<std::size_t>(pass + i)]);
                sum[i] = Bytes{};
            }
            for (int r = from; r < to; ++r) {
                Bytes bytes;
                std::memcpy(&bytes, strings[r] + first, sizeof bytes);
#pragma GCC unroll 8
                for (int i = 0; i < AT_ONCE; ++i) sum[i] -= reinterpret_cast<Bytes>(bytes == counted[i]); // -1 where equal
            }
#pragma GCC unroll 8
            for (int i = 0; i < AT_ONCE; ++i) {
                known += sum[i];
                const int code = pass + i + 1;
                for (int q = 0; q < width; ++q) {
                    const int c = first + q + 1;
                    if (code <= N_CODES) tally.count[k][c][code] += sum[i][q];
                    else tally.missing[k][c] += sum[i][q];
                }
            }
        }
        for (int q = 0; q < width; ++q) unknown += (to - from) - known[q];
    }
    return unknown;
}

template <int WIDTH>
[[gnu::always_inline]] inline long tallyPopulation(const char* const* strings, int n, int nSites, int k,
                                                   GenotypeTally& tally) {
    long unknown = 0;
    for (int first = 0; first < nSites; first += WIDTH)
        unknown += tallySites<WIDTH>(strings, n, first, std::min(WIDTH, nSites - first), k, tally);
    return unknown;
}

// 16 lanes: the vectors every processor of this family has.
long tallyPopulationNarrow(const char* const* strings, int n, int nSites, int k, GenotypeTally& tally) {
    return tallyPopulation<16>(strings, n, nSites, k, tally);
}

#if defined(__x86_64__) && defined(__GNUC__)
// 32 lanes, compiled for AVX2 and run only where the processor has it: half the passes.
__attribute__((target("avx2"))) long tallyPopulationWide(const char* const* strings, int n, int nSites, int k,
                                                          GenotypeTally& tally) {
    return tallyPopulation<32>(strings, n, nSites, k, tally);
}
#else
long tallyPopulationWide(const char* const* strings, int n, int nSites, int k, GenotypeTally& tally) {
    return tallyPopulationNarrow(strings, n, nSites, k, tally);
}
#endif

// True when one of text[0..n-1] lies below '!', as every white-space byte does; 16 bytes at
// a time, the last 16 overlapping the ones before.
bool holdsByteBelowBang(const char* text, int n) {
    using Bytes = ByteVector<16>::type;
    constexpr int STEP = sizeof(Bytes);
    if (n < STEP) {
        for (int i = 0; i < n; ++i)
            if (static_cast<unsigned char>(text[i]) < '!') return true;
        return false;
    }
    Bytes below{};
    auto check = [&](int from) {
        Bytes bytes;
        std::memcpy(&bytes, text + from, sizeof bytes);
        below |= reinterpret_cast<Bytes>(bytes < '!');
    };
    for (int i = 0; i + STEP <= n; i += STEP) check(i);
    check(n - STEP);
    std::uint64_t halves[2];
    std::memcpy(halves, &below, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The genotype word. Its first nSites bytes usually hold no white space at all: then the
// search for its end starts after them.
Word nextGenotype(const char*& at, const char* end, int nSites) {
    while (at < end && isBlank(*at)) ++at;
    const char* start = at;
    if (start == end) return {start, -1};
    if (end - start >= nSites && !holdsByteBelowBang(start, nSites)) at = start + nSites;
    while (at < end && !isBlank(*at)) ++at;
    return {start, static_cast<int>(at - start)};
}

// The strings of each population that cover every site.
Slots<std::array<const char*, MAX_INDIVIDUALS>, MAX_POP> fullStrings;
PopInts fullStringCount;

// A string shorter than nSites, one byte at a time; nothing is counted past its end.
long tallyShortString(Word genotype, int nSites, int k, GenotypeTally& tally) {
    long unknown = 0;
    for (int c = 1; c <= nSites; ++c) {
        int code = c <= genotype.length ? classifyGenotypeChar(genotype.text[c - 1]) : UNKNOWN_CHAR;
        if (code == MISSING_MARK) ++tally.missing[k][c];
        else if (code != UNKNOWN_CHAR) ++tally.count[k][c][code];
        else ++unknown;
    }
    return unknown;
}

} // namespace

bool wideTallyAvailable() {
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void tallyShuffle(int nPop, const PopNames& popName, ShuffledData& data) {
    static const TallyWidth width = wideTallyAvailable() ? TallyWidth::Wide : TallyWidth::Narrow;
    tallyShuffleWith(width, nPop, popName, data);
}

void tallyShuffleWith(TallyWidth width, int nPop, const PopNames& popName, ShuffledData& data) {
    const int nSites = siteList.nSites;
    // The whole file in one read, into the text it was written from; the slack behind the
    // text lets the last string's sites be loaded many at a time.
    char* const text = data.text.data();
    const char* at = text;
    const char* end = text + std::fread(text, 1, SHUFFLE_TEXT_MAX, data.shuffleFile);
    PopInts lines{};
    fullStringCount = {};
    long unknown = 0;
    Word previousName{nullptr, -2};
    int found = 0;
    int k = 0;
    for (int r = 1; r <= data.individuals.count; ++r) {
        Word name = nextWord(at, end);
        Word genotype = nextGenotype(at, end, nSites);
        // Lines of one population follow each other: a name is looked up only when it changes.
        if (!sameWord(name, previousName)) {
            char kept[32] = {}; // as much of the word as a "%s" read into 32 bytes keeps
            if (name.length > 0)
                std::memcpy(kept, name.text, std::min<std::size_t>(static_cast<std::size_t>(name.length), sizeof kept - 1));
            found = findPopulation(kept, nPop, popName);
            previousName = name;
        }
        // A name outside the list joins the line before; a first line without one is skipped.
        if (found != 0) k = found;
        if (k == 0) continue;
        ++lines[k];
        if (genotype.length >= nSites) fullStrings[k][static_cast<std::size_t>(fullStringCount[k]++)] = genotype.text;
        else unknown += tallyShortString(genotype, nSites, k, data.tally);
    }
    for (int p = 1; p <= nPop; ++p) {
        data.shuffledSampleSize[p] += lines[p];
        const char* const* strings = fullStrings[p].data();
        unknown += width == TallyWidth::Wide ? tallyPopulationWide(strings, fullStringCount[p], nSites, p, data.tally)
                                             : tallyPopulationNarrow(strings, fullStringCount[p], nSites, p, data.tally);
    }
    // Nothing else reaches the console during the tally, so the lines may all come at its end.
    for (long u = 0; u < unknown; ++u) std::fputs("Unknow character\n", stdout);
}

} // namespace zelvora
