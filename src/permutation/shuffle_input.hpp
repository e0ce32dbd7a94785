// The permutation test's own reading of the input: rewound and read again after the first pass,
// checked against it, and turned into the bit planes the shuffles are tallied from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/input_reader.hpp"
#include "base/run_data.hpp"
#include "permutation/genotype_planes.hpp"

namespace zelvora {

// The individuals as the shuffles deal them: each record's population label, and the genotypes.
struct ShuffleInput {
    int nPop = 0;
    std::vector<std::uint16_t> labelOf; // [i - 1]: the population of record i, 1..nPop
    std::vector<int> sampleSize;        // [p]
    GenotypePlanes planes;
};

// The most populations a label holds.
inline constexpr int SHUFFLE_POPULATIONS_MAX = 65535;

// Rewinds the input and reads it again into `input`. Refuses a file that no longer matches the
// first pass (its site list and populations): another header, other runs of names, or any other
// change in what it reads (the content digest of the first pass).
bool readShuffleInput(std::FILE* inFile, const SiteList& firstPass, const PopulationList& populations,
                      ShuffleInput& input, InputFault& fault);

// The same check of the input against the run's first pass, the planes made from the genotypes
// the run holds instead of a second copy of them.
bool readShuffleInput(std::FILE* inFile, const RunData& run, ShuffleInput& input, InputFault& fault);

// The same, the run's own genotypes let go block by block as their planes are made when
// releaseGenotypes (the planes stand in for them from then on), so that the two are held
// together for a block of sites only.
bool readShuffleInput(std::FILE* inFile, RunData& run, bool releaseGenotypes, int threads, ShuffleInput& input,
                      InputFault& fault);

// The planes of a run's genotypes, made on `threads` threads (the same planes for every number),
// each block of the genotypes let go once its planes are made when `release`.
void planesOfGenotypes(SiteGenotypes& genotypes, bool release, int threads, GenotypePlanes& planes);

// The same individuals given straight, for the tests and benchmarks: record i belongs to
// population labelOf[i - 1] and carries genotype[i - 1] (at least nSites characters).
void shuffleInputOf(int nPop, const std::vector<std::uint16_t>& labelOf, const std::vector<std::string>& genotype,
                    int nSites, ShuffleInput& input);

// The individuals of a run whose genotypes are held (a run from VCF): its populations in turn,
// their planes made from its genotypes as planesOfGenotypes makes them.
void shuffleInputOfRun(RunData& run, bool releaseGenotypes, int threads, ShuffleInput& input);

} // namespace zelvora
