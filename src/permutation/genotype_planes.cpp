#include "permutation/genotype_planes.hpp"

#include <bit>
#include <cstring>

#include "input/genotype_codes.hpp"

namespace zelvora {

void startPlanes(GenotypePlanes& planes, int nIndividuals, int expectedSites) {
    planes = GenotypePlanes{};
    planes.nIndividuals = nIndividuals;
    planes.nWords = (nIndividuals + 63) / 64;
    planes.firstPlane.reserve(static_cast<std::size_t>(expectedSites) + 2);
    planes.firstPlane.assign(2, 0); // slot 0 unused; site 1 starts at plane 0
}

void addSite(GenotypePlanes& planes, const char* genotype) {
    // The codes present, in code order, each given its plane.
    int planeOf[CODE_SLOTS] = {};
    bool present[CODE_SLOTS] = {};
    for (int i = 0; i < planes.nIndividuals; ++i) {
        const int c = classifyGenotypeChar(genotype[i]);
        if (c == UNKNOWN_CHAR) ++planes.unknownChars;
        if (c >= 1 && c <= N_CODES) present[c] = true;
    }
    const std::size_t first = planes.firstPlane.back();
    std::size_t plane = first;
    for (int c = 1; c <= N_CODES; ++c) {
        if (!present[c]) continue;
        planeOf[c] = static_cast<int>(plane - first);
        planes.planeCode.push_back(static_cast<std::uint8_t>(c));
        ++plane;
    }
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    planes.bits.resize(plane * words, 0);
    std::uint64_t* const siteBits = planes.bits.data() + first * words;
    for (int i = 0; i < planes.nIndividuals; ++i) {
        const int c = classifyGenotypeChar(genotype[i]);
        if (c < 1 || c > N_CODES) continue;
        siteBits[static_cast<std::size_t>(planeOf[c]) * words + static_cast<std::size_t>(i / 64)] |=
            std::uint64_t{1} << (i % 64);
    }
    for (std::size_t q = first; q < plane; ++q) {
        int total = 0;
        for (std::size_t w = 0; w < words; ++w) total += std::popcount(planes.bits[q * words + w]);
        planes.planeTotal.push_back(total);
    }
    planes.firstPlane.push_back(plane);
    ++planes.nSites;
}

std::uint64_t planesBytes(int nIndividuals, std::int64_t nSites, int codesPerSite) {
    const std::uint64_t words = (static_cast<std::uint64_t>(nIndividuals) + 63) / 64;
    return static_cast<std::uint64_t>(nSites) * static_cast<std::uint64_t>(codesPerSite) * words * 8;
}

void buildPopulationMasks(const GenotypePlanes& planes, const std::uint16_t* populationOf, int nPop,
                          std::vector<std::uint64_t>& mask) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    mask.assign((static_cast<std::size_t>(nPop) + 1) * words, 0);
    for (int i = 0; i < planes.nIndividuals; ++i)
        mask[populationOf[i] * words + static_cast<std::size_t>(i / 64)] |= std::uint64_t{1} << (i % 64);
}

namespace {

// The popcount of the words of a plane under a mask; with the number of words known at compile
// time the loop unrolls into independent sums.
template <int WORDS>
inline int maskedCount(const std::uint64_t* bits, const std::uint64_t* mask, std::size_t words) {
    int count = 0;
    if constexpr (WORDS > 0) {
        for (int w = 0; w < WORDS; ++w) count += std::popcount(bits[w] & mask[w]);
    } else {
        for (std::size_t w = 0; w < words; ++w) count += std::popcount(bits[w] & mask[w]);
    }
    return count;
}

template <int WORDS>
inline void tallyPlanes(const GenotypePlanes& planes, int s, const std::uint64_t* mask, int nPop, int* counts) {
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
        counts[nPop * N_CODES + q] = planes.planeTotal[first + static_cast<std::size_t>(q)] - others;
    }
}

} // namespace

// Compiled for POPCNT and for the plain instruction set, the one this processor runs chosen when
// the program is loaded; planes of up to 16 words (1,024 individuals) have a loop of their own size.
__attribute__((target_clones("popcnt", "default"))) void tallySite(const GenotypePlanes& planes, int s,
                                                                   const std::uint64_t* mask, int nPop, int* counts) {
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

const char* tallyKernelName() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") ? "popcnt" : "portable";
}

void tallySiteReference(const GenotypePlanes& planes, int s, const std::uint16_t* populationOf, int nPop,
                        int* counts) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
    const int nPlanes = planesAt(planes, s);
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
