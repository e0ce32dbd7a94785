// The data set as the permutation test deals it: for every site the individuals of each
// genotype code as a bit plane (one bit per individual), so that a population's count of a code
// is the popcount of the plane and the population's mask. A site holds planes only for the codes
// present there (a SNP three or four), and none for the missing mark: what no plane holds is missing.
//
// The set is filled site by site (addSite), from any reader that knows the individuals up front
// and delivers one genotype character per individual for each kept site.
#pragma once

#include <cstdint>
#include <vector>

#include "base/run_data.hpp"

namespace zelvora {

struct GenotypePlanes {
    int nIndividuals = 0;
    int nWords = 0;                       // 64-bit words of one plane
    int nSites = 0;                       // sites added so far
    std::vector<std::size_t> firstPlane;  // [s]: the first plane of site s; [nSites + 1]: the end
    std::vector<std::uint8_t> planeCode;  // [plane]: its genotype code, 1..N_CODES
    std::vector<std::uint64_t> bits;      // [plane * nWords + w]
    std::vector<int> planeTotal;          // [plane]: its individuals, in every shuffle alike
    long unknownChars = 0;                // characters that are neither a code nor the missing mark
};

// An empty set of nIndividuals individuals; `expectedSites` only reserves room.
void startPlanes(GenotypePlanes& planes, int nIndividuals, int expectedSites);

// Adds the next site: genotype[i - 1] is the character of individual i (1..nIndividuals).
void addSite(GenotypePlanes& planes, const char* genotype);

// Bytes the planes of `nSites` sites with `codesPerSite` codes each would take.
std::uint64_t planesBytes(int nIndividuals, std::int64_t nSites, int codesPerSite);

// The masks of one shuffle: mask[p * nWords + w] holds bit i - 1 for each individual i dealt to
// population p (populationOf[i - 1], 1..nPop). Up to 16 populations, the same words follow
// word-major, 8 populations to a row of LANES words (row g * nWords + w: word w of populations
// 8g + 1..8g + 8, zero past nPop), for the kernel that counts populations side by side.
inline constexpr std::size_t LANES = 8;
inline constexpr std::size_t LANE_GROUPS_MAX = 2;
inline constexpr int LANE_POPULATIONS_MAX = static_cast<int>(LANES * LANE_GROUPS_MAX);
void buildPopulationMasks(const GenotypePlanes& planes, const std::uint16_t* populationOf, int nPop,
                          std::vector<std::uint64_t>& mask);
// The words buildPopulationMasks leaves in `mask`.
std::size_t populationMaskWords(const GenotypePlanes& planes, int nPop);

// The planes of site s: its codes present.
inline int planesAt(const GenotypePlanes& planes, int s) {
    return static_cast<int>(planes.firstPlane[static_cast<std::size_t>(s) + 1] -
                            planes.firstPlane[static_cast<std::size_t>(s)]);
}

// Counts per population and plane of site s: counts[p * N_CODES + q] for its planes q (0..planesAt - 1)
// and populations 1..nPop, from the masks as buildPopulationMasks leaves them. Compiled for
// AVX-512 with its popcount (populations side by side in the lanes, up to 16; planes in one or two
// registers, up to 1,024 individuals), for POPCNT and for the plain instruction set, the one this
// processor runs chosen when the program is loaded. The word-by-word versions take the last
// population's counts as the plane's total less the others'.
inline constexpr int CODE_SLOTS = N_CODES + 1;
void tallySite(const GenotypePlanes& planes, int s, const std::uint64_t* mask, int nPop, int* counts);

// The plain count, bit by bit from each plane and the shuffle's populations, in the same layout:
// the reference the popcount kernel is tested against.
void tallySiteReference(const GenotypePlanes& planes, int s, const std::uint16_t* populationOf, int nPop,
                        int* counts);

// The kernel tallySite uses on this processor, for the benchmarks and the report.
const char* tallyKernelName();

// Every version of tallySite this processor can run, for the tests: each counts alike.
struct TallyVersion {
    const char* name;
    void (*tally)(const GenotypePlanes& planes, int s, const std::uint64_t* mask, int nPop, int* counts);
};
std::vector<TallyVersion> tallyVersionsHere();

} // namespace zelvora
