// The shuffled data set: the individuals reread once, and per shuffle their
// genotype strings dealt out at random among the population labels, written
// to a scratch file and tallied back.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "run/input_reader.hpp"
#include "run/tables.hpp"

namespace zelvora {

using GenotypeString = std::array<char, GENOTYPE_MAX + 1>;

struct IndividualTable {
    int count;
    Slots<PopName, MAX_INDIVIDUALS> name;         // in file order
    Slots<GenotypeString, MAX_INDIVIDUALS> genotype;
};

struct ShuffledData {
    IndividualTable individuals;
    std::int32_t randomState;
    Slots<float, MAX_INDIVIDUALS> shuffleKey;
    Slots<int, MAX_INDIVIDUALS> recordOrder; // recordOrder[i]: whose string goes to position i
    std::FILE* shuffleFile;
    GenotypeTally tally;         // the test's own, cleared before every shuffle
    PopInts shuffledSampleSize;
};

// Rewinds the input, rereads its header into siteList and every record into the
// individual table. Refuses a file that no longer matches the first pass: another
// header, more records than the table holds, or a name outside the population list.
bool loadIndividuals(std::FILE* inFile, int nPop, const PopNames& popName, ShuffledData& data, InputFault& fault);

// Draws the keys of shuffle permNo, orders the individuals by key and writes the
// shuffle file, rewound. False when the scratch file cannot be created or written.
bool writeShuffle(int permNo, ShuffledData& data);

// Reads the shuffle file back into the test's tally and sample sizes.
void tallyShuffle(int nPop, const PopNames& popName, ShuffledData& data);

} // namespace zelvora
