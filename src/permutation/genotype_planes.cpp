/*
 * Each site is stored as bit planes, one plane per genotype code found there and one bit per
 * individual, so that counting a code in a population becomes an AND with that population's mask
 * and a popcount. Call startPlanes once, then addSite for each site in order; for each shuffle
 * buildPopulationMasks turns the labels into masks, which tallySite then meets with the planes of
 * any site. Every tally kernel writes the count of population p and plane q to counts[p * N_CODES
 * + q], for p from 1 and for the site's own planes only, leaving other slots as they were.
 */
#include "permutation/genotype_planes.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/genotype_codes.hpp"
#include "base/cpu_features.hpp"

namespace zelvora {

// Drops whatever the planes held before. firstPlane starts with two entries so that its last entry
// is at all times the plane where the next site begins, which addSite relies on. The word count
// rounds up: 64 individuals take one word, 65 take two.
void startPlanes(GenotypePlanes& planes, int nIndividuals, int expectedSites) {
    planes = GenotypePlanes{};
    planes.nIndividuals = nIndividuals;
    planes.nWords = (nIndividuals + 63) / 64;
    planes.firstPlane.reserve(static_cast<std::size_t>(expectedSites) + 2);
    planes.firstPlane.assign(2, 0); // slot 0 unused; site 1 starts at plane 0
}

// Reads the site's characters twice: once to learn which codes occur, so that only those get a
// plane, and once to set the bits. genotype must hold at least nIndividuals characters.
void addSite(GenotypePlanes& planes, const char* genotype) {
    // The codes present, in code order, each given its plane.
    int planeOf[CODE_SLOTS] = {};
    bool present[CODE_SLOTS] = {};
    for (int i = 0; i < planes.nIndividuals; ++i) {
        const int c = classifyGenotypeChar(genotype[i]);
        // Unknown characters are counted in this first pass alone; the second pass classifies the
        // same characters again and must not count them twice.
        if (c == UNKNOWN_CHAR) ++planes.unknownChars;
        if (c >= 1 && c <= N_CODES) present[c] = true;
    }
    const std::size_t first = planes.firstPlane.back();
    std::size_t plane = first;
    for (int c = 1; c <= N_CODES; ++c) {
        if (!present[c]) continue;
        // Planes are numbered within the site, in code order: if only codes 1 and 3 occur, they
        // get planes 0 and 1, and planeCode records 1 and 3 so that a plane can be traced back to
        // its code.
        planeOf[c] = static_cast<int>(plane - first);
        planes.planeCode.push_back(static_cast<std::uint8_t>(c));
        ++plane;
    }
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    // The new planes come zeroed, as the bits are ORed in below. The pointer to them is taken only
    // after this call, which may move the whole array.
    planes.bits.resize(plane * words, 0);
    std::uint64_t* const siteBits = planes.bits.data() + first * words;
    for (int i = 0; i < planes.nIndividuals; ++i) {
        const int c = classifyGenotypeChar(genotype[i]);
        // An individual whose code has no plane sets no bit at this site, so it is counted in no
        // population.
        if (c < 1 || c > N_CODES) continue;
        siteBits[static_cast<std::size_t>(planeOf[c]) * words + static_cast<std::size_t>(i / 64)] |=
            std::uint64_t{1} << (i % 64);
    }
    // The total of each plane is the same in every shuffle, which lets tallyPlanes find the last
    // population's count by subtraction.
    for (std::size_t q = first; q < plane; ++q) {
        int total = 0;
        for (std::size_t w = 0; w < words; ++w) total += std::popcount(planes.bits[q * words + w]);
        planes.planeTotal.push_back(total);
    }
    // The end of this site's planes is the start of the next site's. A site with no codes present
    // adds an entry equal to the one before it and so has zero planes.
    planes.firstPlane.push_back(plane);
    ++planes.nSites;
}

// The size of the bits alone, reckoned in 64-bit arithmetic before any planes exist. For 100
// individuals a plane is 2 words, so 1,000 sites of 3 codes take 1000 * 3 * 2 * 8 = 48,000 bytes.
std::uint64_t planesBytes(int nIndividuals, std::int64_t nSites, int codesPerSite) {
    const std::uint64_t words = (static_cast<std::uint64_t>(nIndividuals) + 63) / 64;
    return static_cast<std::uint64_t>(nSites) * static_cast<std::uint64_t>(codesPerSite) * words * 8;
}

// One row of words per population plus the unused row 0, then, for few enough populations, the
// word-major copy. That copy has room for the largest number of lane groups whatever nPop is.
std::size_t populationMaskWords(const GenotypePlanes& planes, int nPop) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    const bool lanes = nPop <= LANE_POPULATIONS_MAX;
    return (static_cast<std::size_t>(nPop) + 1) * words + (lanes ? LANE_GROUPS_MAX * words * LANES : 0);
}

// Every label must lie in 1..nPop. Row 0 is read by no kernel, yet tallyPlanes gives the last
// population whatever the others did not claim, so a label of 0 would make the kernels disagree.
void buildPopulationMasks(const GenotypePlanes& planes, const std::uint16_t* populationOf, int nPop,
                          std::vector<std::uint64_t>& mask) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    const std::size_t byPopulation = (static_cast<std::size_t>(nPop) + 1) * words;
    const bool lanes = nPop <= LANE_POPULATIONS_MAX;
    // Clears the masks of the previous shuffle, and leaves zeros in the lanes of populations that
    // do not exist, which the lane kernel loads along with the real ones.
    mask.assign(populationMaskWords(planes, nPop), 0);
    for (int i = 0; i < planes.nIndividuals; ++i)
        mask[populationOf[i] * words + static_cast<std::size_t>(i / 64)] |= std::uint64_t{1} << (i % 64);
    if (!lanes) return;
    // Word-major after them: row (g * words + w) holds word w of populations 8g + 1 .. 8g + 8.
    for (int p = 1; p <= nPop; ++p) {
        // Population 11, for example, falls in group 1, lane 2; with 3 words per plane its word w
        // goes to row 3 + w.
        const std::size_t g = static_cast<std::size_t>(p - 1) / LANES, lane = static_cast<std::size_t>(p - 1) % LANES;
        for (std::size_t w = 0; w < words; ++w)
            mask[byPopulation + (g * words + w) * LANES + lane] = mask[static_cast<std::size_t>(p) * words + w];
    }
}

namespace {

// The popcount of the words of a plane under a mask; with the number of words known at compile
// time the loop unrolls into independent sums.
template <int WORDS>
[[gnu::always_inline]] inline int maskedCount(const std::uint64_t* bits, const std::uint64_t* mask, std::size_t words) {
    int count = 0;
    // WORDS of 0 stands for a size known only at run time, and only then is the words argument
    // read.
    if constexpr (WORDS > 0) {
        for (int w = 0; w < WORDS; ++w) count += std::popcount(bits[w] & mask[w]);
    } else {
        for (std::size_t w = 0; w < words; ++w) count += std::popcount(bits[w] & mask[w]);
    }
    return count;
}

// Only populations 1 to nPop - 1 are counted against their masks; the last gets the rest of the
// plane's total. This holds because each individual belongs to exactly one population.
template <int WORDS>
[[gnu::always_inline]] inline void tallyPlanes(const GenotypePlanes& planes, int s, const std::uint64_t* mask, int nPop,
                                               int* counts) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
    const int nPlanes = planesAt(planes, s);
    for (int q = 0; q < nPlanes; ++q) {
        const std::uint64_t* const bits = planes.bits.data() + (first + static_cast<std::size_t>(q)) * words;
        int others = 0;
        for (int p = 1; p < nPop; ++p) {
            const int count = maskedCount<WORDS>(bits, mask + static_cast<std::size_t>(p) * words, words);
            counts[p * N_CODES + q] = count;
            others += count;
        }
        // With a total of 40 and counts of 12 and 9 before it, a third population gets 40 - 21 =
        // 19. A single population gets the whole total, as the loop above does not run.
        counts[nPop * N_CODES + q] = planes.planeTotal[first + static_cast<std::size_t>(q)] - others;
    }
}

// The word-by-word kernel, for planes of up to 16 words (1,024 individuals) in loops of their
// own size; inlined into each version below, which compiles it for its instruction set.
[[gnu::always_inline]] inline void tallyWords(const GenotypePlanes& planes, int s, const std::uint64_t* mask, int nPop,
                                              int* counts) {
    // Turns the run-time word count into a template argument; the default case takes longer
    // planes, and also planes of no words, whose counts come out zero.
    switch (planes.nWords) {
    case 1: return tallyPlanes<1>(planes, s, mask, nPop, counts);
    case 2: return tallyPlanes<2>(planes, s, mask, nPop, counts);
    case 3: return tallyPlanes<3>(planes, s, mask, nPop, counts);
    case 4: return tallyPlanes<4>(planes, s, mask, nPop, counts);
    case 5: return tallyPlanes<5>(planes, s, mask, nPop, counts);
    case 6: return tallyPlanes<6>(planes, s, mask, nPop, counts);
    case 7: return tallyPlanes<7>(planes, s, mask, nPop, counts);
    case 8: return tallyPlanes<8>(planes, s, mask, nPop, counts);
    case 9: return tallyPlanes<9>(planes, s, mask, nPop, counts);
    case 10: return tallyPlanes<10>(planes, s, mask, nPop, counts);
    case 11: return tallyPlanes<11>(planes, s, mask, nPop, counts);
    case 12: return tallyPlanes<12>(planes, s, mask, nPop, counts);
    case 13: return tallyPlanes<13>(planes, s, mask, nPop, counts);
    case 14: return tallyPlanes<14>(planes, s, mask, nPop, counts);
    case 15: return tallyPlanes<15>(planes, s, mask, nPop, counts);
    case 16: return tallyPlanes<16>(planes, s, mask, nPop, counts);
    default: return tallyPlanes<0>(planes, s, mask, nPop, counts);
    }
}

#if defined(__x86_64__)
// GCC 12's own intrinsics fill a don't-care source operand from an undefined register, which its
// -Wmaybe-uninitialized reports inside them.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Planes of up to 16 words as one or two 512-bit registers: a population's masked popcounts of
// GROUP planes are added lane by lane into 16-bit fields of one register (a field's sum is at
// most the individuals, below 2^16), so that one horizontal sum gives GROUP counts.
constexpr int WIDE_WORDS_MAX = 16;

// TWO says whether planes run past 8 words and need the second register. Unlike tallyPlanes, this
// counts the last population from its mask like the others.
template <int GROUP, bool TWO>
[[gnu::always_inline]] __attribute__((target("avx512f,avx512vpopcntdq"))) inline void tallyGroupWide(
    const std::uint64_t* bits, std::size_t words, const std::uint64_t* mask, int nPop, int* counts) {
    // Three words give the mask 0b111. Lanes outside the mask are not read from memory and become
    // zero, so a load never picks up the next plane's or population's words.
    const __mmask8 lowLanes = static_cast<__mmask8>(words >= 8 ? 0xff : (1u << words) - 1);
    // The words beyond the first eight: 10 words give 0b11, and 16 give all eight lanes.
    const __mmask8 highLanes = static_cast<__mmask8>(TWO ? (1u << (words - 8)) - 1 : 0);
    __m512i low[GROUP], high[GROUP];
    for (int g = 0; g < GROUP; ++g) {
        low[g] = _mm512_maskz_loadu_epi64(lowLanes, bits + static_cast<std::size_t>(g) * words);
        if constexpr (TWO) high[g] = _mm512_maskz_loadu_epi64(highLanes, bits + static_cast<std::size_t>(g) * words + 8);
    }
    for (int p = 1; p <= nPop; ++p) {
        const std::uint64_t* const own = mask + static_cast<std::size_t>(p) * words;
        const __m512i lowMask = _mm512_maskz_loadu_epi64(lowLanes, own);
        __m512i highMask = _mm512_setzero_si512();
        if constexpr (TWO) highMask = _mm512_maskz_loadu_epi64(highLanes, own + 8);
        __m512i fields = _mm512_setzero_si512();
        for (int g = 0; g < GROUP; ++g) {
            __m512i count = _mm512_popcnt_epi64(_mm512_and_si512(low[g], lowMask));
            if constexpr (TWO) count = _mm512_add_epi64(count, _mm512_popcnt_epi64(_mm512_and_si512(high[g], highMask)));
            // Plane g's count goes into bits 16g to 16g + 15 of each lane, which is why GROUP can
            // be at most 4.
            fields = _mm512_add_epi64(fields, _mm512_slli_epi64(count, 16 * g));
        }
        // Counts of 5 and 7 for two planes add up to 5 + 7 * 65536 = 458757; the shifts and masks
        // below take the 5 and the 7 out again. No field can carry into the next, since 16 words
        // hold at most 1,024 bits.
        const std::uint64_t sums = static_cast<std::uint64_t>(_mm512_reduce_add_epi64(fields));
        for (int g = 0; g < GROUP; ++g) counts[p * N_CODES + g] = static_cast<int>((sums >> (16 * g)) & 0xffff);
    }
}

// Populations in the lanes: each word of a plane, broadcast, meets the same word of 8
// populations' masks at once, and a plane's counts build up lane by lane, never summed across.
template <int GROUP, bool TWO>
[[gnu::always_inline]] __attribute__((target("avx512f,avx512vpopcntdq"))) inline void tallyGroupLanes(
    const std::uint64_t* bits, std::size_t words, const std::uint64_t* rows, int nPop, int* counts) {
    // The first half gathers populations 1 to 8, the second populations 9 to 16.
    __m512i sum[GROUP][2];
    for (int g = 0; g < GROUP; ++g) sum[g][0] = sum[g][1] = _mm512_setzero_si512();
    for (std::size_t w = 0; w < words; ++w) {
        const __m512i low = _mm512_loadu_si512(rows + w * LANES);
        __m512i high = _mm512_setzero_si512();
        // The second group's rows follow all the words of the first, as buildPopulationMasks lays
        // them out.
        if constexpr (TWO) high = _mm512_loadu_si512(rows + (words + w) * LANES);
        for (int g = 0; g < GROUP; ++g) {
            const __m512i word = _mm512_set1_epi64(static_cast<long long>(bits[static_cast<std::size_t>(g) * words + w]));
            sum[g][0] = _mm512_add_epi64(sum[g][0], _mm512_popcnt_epi64(_mm512_and_si512(word, low)));
            if constexpr (TWO) sum[g][1] = _mm512_add_epi64(sum[g][1], _mm512_popcnt_epi64(_mm512_and_si512(word, high)));
        }
    }
    for (int g = 0; g < GROUP; ++g)
        for (int half = 0; half < (TWO ? 2 : 1); ++half) {
            alignas(32) int lane[LANES];
            _mm256_store_si256(reinterpret_cast<__m256i*>(lane), _mm512_cvtepi64_epi32(sum[g][half]));
            const int first = half * static_cast<int>(LANES) + 1;
            // Stops at the last real population: with 11 of them the second half writes 9 to 11
            // from lanes 0 to 2 and drops the rest, which would land beyond the counts' last row.
            const int last = std::min(nPop, first + static_cast<int>(LANES) - 1);
            for (int p = first; p <= last; ++p) counts[p * N_CODES + g] = lane[p - first];
        }
}

template <bool TWO>
[[gnu::always_inline]] __attribute__((target("avx512f,avx512vpopcntdq"))) inline void tallyLanes(
    const GenotypePlanes& planes, int s, const std::uint64_t* rows, int nPop, int* counts) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
    const int nPlanes = planesAt(planes, s);
    // Six planes are done as a group of four and one of two. Shifting counts by q puts the group's
    // plane g in column q + g.
    for (int q = 0; q < nPlanes; q += 4) {
        const std::uint64_t* const bits = planes.bits.data() + (first + static_cast<std::size_t>(q)) * words;
        int* const at = counts + q;
        switch (nPlanes - q) {
        case 1: tallyGroupLanes<1, TWO>(bits, words, rows, nPop, at); break;
        case 2: tallyGroupLanes<2, TWO>(bits, words, rows, nPop, at); break;
        case 3: tallyGroupLanes<3, TWO>(bits, words, rows, nPop, at); break;
        default: tallyGroupLanes<4, TWO>(bits, words, rows, nPop, at); break;
        }
    }
}

// A deliberate kernel variant of tallyLanes: the same walk over a site's planes in groups of
// four, calling the wide group kernel (one mask per population) where tallyLanes calls the lanes'
// (sites in the lanes); each is inlined into its own target-specific kernel, which a shared
// walk taking the group kernel as an argument would not be.
template <bool TWO>
[[gnu::always_inline]] __attribute__((target("avx512f,avx512vpopcntdq"))) inline void tallyWide(
    const GenotypePlanes& planes, int s, const std::uint64_t* mask, int nPop, int* counts) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
    const int nPlanes = planesAt(planes, s);
    for (int q = 0; q < nPlanes; q += 4) {
        const std::uint64_t* const bits = planes.bits.data() + (first + static_cast<std::size_t>(q)) * words;
        int* const at = counts + q;
        switch (nPlanes - q) {
        case 1: tallyGroupWide<1, TWO>(bits, words, mask, nPop, at); break;
        case 2: tallyGroupWide<2, TWO>(bits, words, mask, nPop, at); break;
        case 3: tallyGroupWide<3, TWO>(bits, words, mask, nPop, at); break;
        default: tallyGroupWide<4, TWO>(bits, words, mask, nPop, at); break;
        }
    }
}
#endif

using TallyKernel = void (*)(const GenotypePlanes&, int, const std::uint64_t*, int, int*);

void tallySitePortable(const GenotypePlanes& planes, int s, const std::uint64_t* mask, int nPop, int* counts) {
    tallyWords(planes, s, mask, nPop, counts);
}

#if defined(__x86_64__)
// The same source as the portable kernel; inlined here, its std::popcount can become the
// processor's own instruction.
__attribute__((target("popcnt"))) void tallySitePopcnt(const GenotypePlanes& planes, int s, const std::uint64_t* mask,
                                                       int nPop, int* counts) {
    tallyWords(planes, s, mask, nPop, counts);
}

__attribute__((target("popcnt,avx512f,avx512vpopcntdq"))) void tallySiteWide(const GenotypePlanes& planes, int s,
                                                                            const std::uint64_t* mask, int nPop,
                                                                            int* counts) {
    // This limit must match the one in buildPopulationMasks, which makes the word-major rows only
    // up to it. The lane kernel steps through the words one at a time, so it takes planes of any
    // length.
    if (nPop <= LANE_POPULATIONS_MAX) {
        // Skips the population-major rows, row 0 included, to reach the word-major ones.
        const std::uint64_t* const rows = mask + (static_cast<std::size_t>(nPop) + 1) * static_cast<std::size_t>(planes.nWords);
        if (nPop <= static_cast<int>(LANES)) return tallyLanes<false>(planes, s, rows, nPop, counts);
        return tallyLanes<true>(planes, s, rows, nPop, counts);
    }
    // With more populations than the lanes take, the plane's length decides: one register, two, or
    // the word-by-word loop.
    if (planes.nWords <= 8) return tallyWide<false>(planes, s, mask, nPop, counts);
    if (planes.nWords <= WIDE_WORDS_MAX) return tallyWide<true>(planes, s, mask, nPop, counts);
    tallyWords(planes, s, mask, nPop, counts);
}
#pragma GCC diagnostic pop
#endif

// The resolver and what it calls run while the program is relocated, before a sanitizer's
// runtime is set up: they must not be instrumented.
__attribute__((no_sanitize("address", "undefined"))) bool wideTally() { return cpuHas(CpuFeature::Avx512Popcount); }

__attribute__((no_sanitize("address", "undefined"))) bool popcntTally() { return cpuHas(CpuFeature::Popcount); }

} // namespace

// The kernel for this processor, chosen once when the program is loaded.
extern "C" __attribute__((no_sanitize("address", "undefined"))) TallyKernel zelvoraResolveTallySite() {
#if defined(__x86_64__)
    // The widest kernel is tried first, and one is returned only if the processor has its
    // instructions.
    if (wideTally()) return tallySiteWide;
    if (popcntTally()) return tallySitePopcnt;
#endif
    return tallySitePortable;
}

#if defined(__x86_64__)
// The loader binds this name to the function the resolver returns, so calls make no further check
// of the processor. The attribute looks the resolver up by its plain symbol name, hence its extern
// "C".
void tallySite(const GenotypePlanes& planes, int s, const std::uint64_t* mask, int nPop, int* counts)
    __attribute__((ifunc("zelvoraResolveTallySite")));
#else
void tallySite(const GenotypePlanes& planes, int s, const std::uint64_t* mask, int nPop, int* counts) {
    tallySitePortable(planes, s, mask, nPop, counts);
}
#endif

// Repeats the resolver's tests in the same order, so the two must be changed together.
const char* tallyKernelName() {
    if (wideTally()) return "avx512-vpopcntdq";
    return popcntTally() ? "popcnt" : "portable";
}

std::vector<TallyVersion> tallyVersionsHere() {
    std::vector<TallyVersion> versions = {{"portable", tallySitePortable}};
#if defined(__x86_64__)
    if (popcntTally()) versions.push_back({"popcnt", tallySitePopcnt});
    if (wideTally()) versions.push_back({"avx512-vpopcntdq", tallySiteWide});
#endif
    return versions;
}

// Looks up each individual's label bit by bit, using neither the masks nor planeTotal, so an error
// in either shows up as a difference from the kernels.
void tallySiteReference(const GenotypePlanes& planes, int s, const std::uint16_t* populationOf, int nPop,
                        int* counts) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
    const int nPlanes = planesAt(planes, s);
    // The counts are built by increments here and need clearing first; the kernels above store
    // theirs outright.
    for (int p = 1; p <= nPop; ++p)
        for (int q = 0; q < nPlanes; ++q) counts[p * N_CODES + q] = 0;
    for (int q = 0; q < nPlanes; ++q) {
        const std::size_t plane = first + static_cast<std::size_t>(q);
        for (int i = 0; i < planes.nIndividuals; ++i) {
            const std::uint64_t word = planes.bits[plane * words + static_cast<std::size_t>(i / 64)];
            if ((word >> (i % 64)) & 1) ++counts[populationOf[i] * N_CODES + q];
        }
    }
}

} // namespace zelvora
