// Reading the input file: title, header, and one record at a time.
#pragma once

#include <cstdio>

#include "input/tables.hpp"

namespace zelvora {

// Why an input file cannot be used, in words that name the record and field.
struct InputFault {
    char text[256];
};

// One record: a population name and a genotype string.
struct Record {
    char name[32];                    // enough of an over-long name to show it in a message
    char genotype[GENOTYPE_MAX + 1];  // the characters past GENOTYPE_MAX are never examined
    int genotypeLength;               // full length as written
};

// Reads the title, nLines, nSites and the site positions into siteList.
// Sets titleOverlong when the title line had to be cut.
bool readHeader(std::FILE* in, InputFault& fault, bool& titleOverlong);

// Reads record i (1-based) and checks it against the capacities and nSites.
bool readRecord(std::FILE* in, int i, Record& record, InputFault& fault);

// Reads the whole file once without keeping or reporting anything, so that a
// file that cannot be analysed is refused before any report is started.
// Leaves the file rewound.
bool checkInputFile(std::FILE* inFile, InputFault& fault);

// The analysis pass: fills siteList, the population list and the tally;
// unknown characters are reported on the console and in outFile.
// Expects nPop, sampleSize and the tally to be zero.
bool readInputFile(std::FILE* inFile, std::FILE* outFile, PopulationList& populations, GenotypeTally& tally,
                   InputFault& fault);

} // namespace zelvora
