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

// One kernel, compiled for the plain instruction set and for processors with POPCNT.
template <bool>
void tallyWith(const GenotypePlanes& planes, int s, const std::uint64_t* mask, int nPop, int* counts) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    std::memset(counts, 0, sizeof(int) * static_cast<std::size_t>(nPop + 1) * CODE_SLOTS);
    const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
    const std::size_t end = planes.firstPlane[static_cast<std::size_t>(s) + 1];
    for (std::size_t plane = first; plane < end; ++plane) {
        const int c = planes.planeCode[plane];
        const std::uint64_t* const bits = planes.bits.data() + plane * words;
        for (int p = 1; p <= nPop; ++p) {
            const std::uint64_t* const popMask = mask + static_cast<std::size_t>(p) * words;
            int count = 0;
            for (std::size_t w = 0; w < words; ++w) count += std::popcount(bits[w] & popMask[w]);
            counts[p * CODE_SLOTS + c] = count;
        }
    }
}

__attribute__((target("popcnt"))) void tallyPopcnt(const GenotypePlanes& planes, int s, const std::uint64_t* mask,
                                                   int nPop, int* counts) {
    tallyWith<true>(planes, s, mask, nPop, counts);
}

void tallyPlain(const GenotypePlanes& planes, int s, const std::uint64_t* mask, int nPop, int* counts) {
    tallyWith<false>(planes, s, mask, nPop, counts);
}

using TallyKernel = void (*)(const GenotypePlanes&, int, const std::uint64_t*, int, int*);

struct ChosenKernel {
    TallyKernel kernel;
    const char* name;
};

ChosenKernel chooseKernel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("popcnt")) return {tallyPopcnt, "popcnt"};
    return {tallyPlain, "portable"};
}

// Decided once, before any thread counts: a constant of the processor, not a state of a run.
const ChosenKernel CHOSEN = chooseKernel();

} // namespace

void tallySite(const GenotypePlanes& planes, int s, const std::uint64_t* mask, int nPop, int* counts) {
    CHOSEN.kernel(planes, s, mask, nPop, counts);
}

const char* tallyKernelName() { return CHOSEN.name; }

void tallySiteReference(const GenotypePlanes& planes, int s, const std::uint16_t* populationOf, int nPop,
                        int* counts) {
    const std::size_t words = static_cast<std::size_t>(planes.nWords);
    for (int slot = 0; slot < (nPop + 1) * CODE_SLOTS; ++slot) counts[slot] = 0;
    for (std::size_t plane = planes.firstPlane[static_cast<std::size_t>(s)];
         plane < planes.firstPlane[static_cast<std::size_t>(s) + 1]; ++plane) {
        const int c = planes.planeCode[plane];
        for (int i = 0; i < planes.nIndividuals; ++i) {
            const std::uint64_t word = planes.bits[plane * words + static_cast<std::size_t>(i / 64)];
            if ((word >> (i % 64)) & 1) ++counts[populationOf[i] * CODE_SLOTS + c];
        }
    }
}

} // namespace zelvora
