// The shuffled data set: the individuals reread once, and per shuffle their
// genotype strings dealt out at random among the population labels, written
// to a scratch file and tallied back.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "input/input_reader.hpp"
#include "input/tables.hpp"
#include "numeric/uniform_random.hpp"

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
// Room past the text: writeShuffle copies whole string slots in, and the tally loads the sites of
// a string up to TALLY_LANES_MAX (32, its widest vector, byte_vectors.hpp) at a time, so the loads
// of the last string run on past the text's end by up to this much.
inline constexpr int SHUFFLE_TEXT_SLACK = static_cast<int>(sizeof(GenotypeString)) + 32;

struct ShuffledData {
    IndividualTable individuals;
    std::int32_t randomState;
    RandomStream randomRest; // the generator's state beside randomState
    Slots<float, MAX_INDIVIDUALS> shuffleKey;
    Slots<int, MAX_INDIVIDUALS> recordOrder; // recordOrder[i]: whose string goes to position i
    std::FILE* shuffleFile;
    std::size_t textLength;      // bytes written to the shuffle file, all of which must read back
    long unknownChars;           // unknown characters the last tally met
    GenotypeTally tally;         // the test's own, cleared before every shuffle
    PopInts shuffledSampleSize;
    // The shuffle file's text: built here and written, then read back into the same place,
    // which is still in the cache.
    std::array<char, SHUFFLE_TEXT_MAX + SHUFFLE_TEXT_SLACK> text;
};

// Rewinds the input, rereads its header into siteList and every record into the
// individual table. Refuses a file that no longer matches the first pass: another
// header, more records than the table holds, runs of names that are not the
// populations popName[1..nPop] in order, or any other change in what it reads (the
// content digest of the first pass).
bool loadIndividuals(std::FILE* inFile, int nPop, const PopNames& popName, ShuffledData& data, InputFault& fault);

// What went wrong with a shuffle file.
enum class ShuffleFault { None, NotCreated, NotWritten, NotReadBack };

// Draws the keys of shuffle permNo, orders the individuals by key and writes the
// shuffle file, rewound.
ShuffleFault writeShuffle(int permNo, ShuffledData& data);

} // namespace zelvora
