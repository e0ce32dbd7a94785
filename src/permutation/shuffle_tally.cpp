#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "permutation/shuffle.hpp"
#include "run/genotype_codes.hpp"

namespace zelvora {

namespace {

// White space as "%s" sees it.
constexpr std::array<bool, 256> IS_BLANK = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = true;
    return table;
}();

bool isBlank(char c) { return IS_BLANK[static_cast<unsigned char>(c)]; }

// One word of the text: where it starts and how long it is, -1 when the text has ended.
struct Word {
    const char* text;
    int length;
};

Word nextWord(const char*& at, const char* end) {
    while (at < end && isBlank(*at)) ++at;
    const char* start = at;
    if (start == end) return {start, -1};
    while (at < end && !isBlank(*at)) ++at;
    return {start, static_cast<int>(at - start)};
}

// The genotype counts of a line are added 16 at a time: one byte lane per code (lanes 0..14
// for codes 1..15) and lane 15 for the missing mark. Every other byte adds nothing, and the
// lines short of a lane are the unknown characters.
constexpr int LANES = 16;
constexpr int MISSING_LANE = LANES - 1;
static_assert(N_CODES + 1 == LANES);
typedef std::uint8_t ByteLanes __attribute__((vector_size(LANES)));
constexpr int LANE_LIMIT = 255; // lines added before the byte lanes must be emptied
constexpr int SITES_AT_ONCE = 8;

alignas(LANES) constexpr std::array<std::array<std::uint8_t, LANES>, 256> ONE_HOT = [] {
    std::array<std::array<std::uint8_t, LANES>, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        int code = CHAR_CLASS[static_cast<std::size_t>(byte)];
        if (code == MISSING_MARK) table[static_cast<std::size_t>(byte)][MISSING_LANE] = 1;
        else if (code != UNKNOWN_CHAR) table[static_cast<std::size_t>(byte)][static_cast<std::size_t>(code - 1)] = 1;
    }
    return table;
}();

ByteLanes oneHot(char c) {
    ByteLanes lanes;
    std::memcpy(&lanes, ONE_HOT[static_cast<unsigned char>(c)].data(), sizeof lanes);
    return lanes;
}

// True when one of text[0..n-1] lies below '!', as every white-space byte does; 16 bytes at a
// time, the last 16 overlapping the ones before.
bool holdsByteBelowBang(const char* text, int n) {
    if (n < LANES) {
        for (int i = 0; i < n; ++i)
            if (static_cast<unsigned char>(text[i]) < '!') return true;
        return false;
    }
    ByteLanes below{};
    auto check = [&](int from) {
        ByteLanes bytes;
        std::memcpy(&bytes, text + from, sizeof bytes);
        below |= reinterpret_cast<ByteLanes>(bytes < '!');
    };
    for (int i = 0; i + LANES <= n; i += LANES) check(i);
    check(n - LANES);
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

bool sameWord(Word a, Word b) {
    if (a.length != b.length) return false;
    for (int i = 0; i < a.length; ++i)
        if (a.text[i] != b.text[i]) return false;
    return true;
}

// Byte q of eight bytes loaded as one integer, whatever the byte order of the machine.
char siteByte(std::uint64_t bytes, int q) {
    const int shift = std::endian::native == std::endian::little ? 8 * q : 8 * (7 - q);
    return static_cast<char>((bytes >> shift) & 0xffu);
}

// Lines of each population whose strings cover every site.
Slots<std::array<const char*, MAX_INDIVIDUALS>, MAX_POP> fullLines;
PopInts fullLineCount;

// Tallies sites first+1..first+width of `lines` into population k; returns the unknown characters.
long tallySites(const char* const* lines, int n, int first, int width, int k, GenotypeTally& tally) {
    long unknown = 0;
    for (int from = 0; from < n; from += LANE_LIMIT) {
        const int to = std::min(n, from + LANE_LIMIT);
        ByteLanes sum[SITES_AT_ONCE] = {};
        for (int r = from; r < to; ++r) {
            // Eight sites in one load (past width: read, not kept).
            std::uint64_t g = 0;
            std::memcpy(&g, lines[r] + first, sizeof g);
            for (int q = 0; q < SITES_AT_ONCE; ++q) sum[q] += oneHot(siteByte(g, q));
        }
        for (int q = 0; q < width; ++q) {
            const int c = first + q + 1;
            int known = 0;
            for (int lane = 0; lane < MISSING_LANE; ++lane) {
                tally.count[k][c][lane + 1] += sum[q][lane];
                known += sum[q][lane];
            }
            tally.missing[k][c] += sum[q][MISSING_LANE];
            known += sum[q][MISSING_LANE];
            unknown += (to - from) - known;
        }
    }
    return unknown;
}

// A string shorter than nSites, one byte at a time; nothing is counted past its end.
long tallyShortLine(Word genotype, int nSites, int k, GenotypeTally& tally) {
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

void tallyShuffle(int nPop, const PopNames& popName, ShuffledData& data) {
    const int nSites = siteList.nSites;
    // The whole file in one read; the slack behind it lets the last line's sites be loaded 8 at a time.
    char* const text = data.text.data();
    const char* at = text;
    const char* end = text + std::fread(text, 1, SHUFFLE_TEXT_MAX, data.shuffleFile);
    fullLineCount = {};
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
        ++data.shuffledSampleSize[k];
        if (genotype.length >= nSites) fullLines[k][static_cast<std::size_t>(fullLineCount[k]++)] = genotype.text;
        else unknown += tallyShortLine(genotype, nSites, k, data.tally);
    }
    for (int p = 1; p <= nPop; ++p)
        for (int first = 0; first < nSites; first += SITES_AT_ONCE)
            unknown += tallySites(fullLines[p].data(), fullLineCount[p], first,
                                  std::min(SITES_AT_ONCE, nSites - first), p, data.tally);
    // Nothing else reaches the console during the tally, so the lines may all come at its end.
    for (long u = 0; u < unknown; ++u) std::fputs("Unknow character\n", stdout);
}

} // namespace zelvora
