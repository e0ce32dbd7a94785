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
    Slots<int, MAX_INDIVIDUALS> nameLength;       // characters before the terminator
    Slots<int, MAX_INDIVIDUALS> genotypeLength;
};

// The most text a shuffle file can hold: per line a whole name slot, a blank, a whole string
// slot and a line feed.
inline constexpr int SHUFFLE_LINE_MAX = static_cast<int>(sizeof(PopName) + 1 + sizeof(GenotypeString) + 1);
inline constexpr int SHUFFLE_TEXT_MAX = MAX_INDIVIDUALS * SHUFFLE_LINE_MAX;
// Room past the text: whole slots are copied in, and sites are loaded up to 32 at a time.
inline constexpr int SHUFFLE_TEXT_SLACK = static_cast<int>(sizeof(GenotypeString)) + 32;

struct ShuffledData {
    IndividualTable individuals;
    std::int32_t randomState;
    Slots<float, MAX_INDIVIDUALS> shuffleKey;
    Slots<int, MAX_INDIVIDUALS> recordOrder; // recordOrder[i]: whose string goes to position i
    std::FILE* shuffleFile;
    GenotypeTally tally;         // the test's own, cleared before every shuffle
    PopInts shuffledSampleSize;
    // The shuffle file's text: built here and written, then read back into the same place,
    // which is still in the cache.
    std::array<char, SHUFFLE_TEXT_MAX + SHUFFLE_TEXT_SLACK> text;
};

// Rewinds the input, rereads its header into siteList and every record into the
// individual table. Refuses a file that no longer matches the first pass: another
// header, more records than the table holds, or a name outside the population list.
bool loadIndividuals(std::FILE* inFile, int nPop, const PopNames& popName, ShuffledData& data, InputFault& fault);

// Draws the keys of shuffle permNo, orders the individuals by key and writes the
// shuffle file, rewound. False when the scratch file cannot be created or written.
bool writeShuffle(int permNo, ShuffledData& data);

// Reads the shuffle file back into the test's tally and sample sizes, which it adds into.
// It reads at most as much as writeShuffle can write.
void tallyShuffle(int nPop, const PopNames& popName, ShuffledData& data);

// The first population named `name` in popName[1..nPop], or 0 when there is none.
int findPopulation(const char* name, int nPop, const PopNames& popName);

} // namespace zelvora
