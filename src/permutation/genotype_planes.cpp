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

__attribute__((target_clones("popcnt", "default"))) void tallySite(const GenotypePlanes& planes, int s,
                                                                   const std::uint64_t* mask, int nPop, int* counts) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
    const int nPlanes = planesAt(planes, s);
    for (int q = 0; q < nPlanes; ++q) {
        const std::uint64_t* const bits = planes.bits.data() + (first + static_cast<std::size_t>(q)) * words;
        int others = 0;
        for (int p = 1; p < nPop; ++p) {
            const std::uint64_t* const popMask = mask + static_cast<std::size_t>(p) * words;
            int count = 0;
            for (std::size_t w = 0; w < words; ++w) count += std::popcount(bits[w] & popMask[w]);
            counts[p * N_CODES + q] = count;
            others += count;
        }
        counts[nPop * N_CODES + q] = planes.planeTotal[first + static_cast<std::size_t>(q)] - others;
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
