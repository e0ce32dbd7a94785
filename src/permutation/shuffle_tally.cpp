#include "permutation/shuffle_tally.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "input/console.hpp"
#include "input/text_scan.hpp"
#include "permutation/byte_vectors.hpp"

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

// The first count (<= 8) of eight bytes.
std::uint64_t leading(std::uint64_t bytes, int count) {
    if (count >= 8) return bytes;
    const std::uint64_t kept = (std::uint64_t{1} << (8 * count)) - 1;
    return bytes & (std::endian::native == std::endian::little ? kept : ~(~std::uint64_t{0} >> (8 * count)));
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

// The word is the population name `name` (at most POP_NAME_MAX bytes and a terminator).
bool isName(Word word, const PopName& name) {
    return word.length >= 0 && word.length <= POP_NAME_MAX && name[static_cast<std::size_t>(word.length)] == '\0' &&
           std::memcmp(word.text, name.data(), static_cast<std::size_t>(word.length)) == 0;
}

bool sameWord(Word a, Word b) {
    if (a.length != b.length) return false;
    for (int at = 0; at < a.length; at += 8)
        if (leading(eightBytes(a.text + at) ^ eightBytes(b.text + at), a.length - at) != 0) return false;
    return true;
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

} // namespace

bool tallyShuffle(int nPop, const PopNames& popName, ShuffledData& data) {
    static const TallyWidth width = wideTallyAvailable() ? TallyWidth::Wide : TallyWidth::Narrow;
    return tallyShuffleWith(width, nPop, popName, data);
}

bool tallyShuffleWith(TallyWidth width, int nPop, const PopNames& popName, ShuffledData& data) {
    const int nSites = siteList.nSites;
    // The whole file in one read, into the text it was written from; the slack behind the
    // text lets the last string's sites be loaded many at a time.
    char* const text = data.text.data();
    const char* at = text;
    const std::size_t length = std::fread(text, 1, SHUFFLE_TEXT_MAX, data.shuffleFile);
    if (length != data.textLength || std::ferror(data.shuffleFile) != 0) return false;
    const char* end = text + length;
    PopInts lines{};
    fullStringCount = {};
    long unknown = 0;
    Word previousName{nullptr, -2};
    int p = 0;
    for (int i = 1; i <= data.individuals.count; ++i) {
        Word name = nextWord(at, end);
        Word genotype = nextGenotype(at, end, nSites);
        // A population is a run of lines with the same name, as in the first pass. The names were
        // written in file order, so run p bears population p's name, or this is not that file.
        if (!sameWord(name, previousName)) {
            if (++p > nPop || !isName(name, popName[p])) return false;
            previousName = name;
        }
        ++lines[p];
        // A full string joins its population's batch for the vectors; a short one, rare, is
        // counted on its own, one byte at a time, and nothing past its end.
        if (genotype.length >= nSites) fullStrings[p][static_cast<std::size_t>(fullStringCount[p]++)] = genotype.text;
        else unknown += tallyStringScalar(genotype.text, genotype.length, nSites, p, data.tally);
    }
    for (p = 1; p <= nPop; ++p) {
        data.shuffledSampleSize[p] += lines[p];
        unknown += tallyFullStrings(width, fullStrings[p].data(), fullStringCount[p], nSites, p, data.tally);
    }
    data.unknownChars = unknown;
    return true;
}

} // namespace zelvora
