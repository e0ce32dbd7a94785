// Reading the input file: title, header, and one record at a time.
#pragma once

#include <cstdio>

#include "input/tables.hpp"
#include "input/text_scan.hpp"

namespace zelvora {

// Why an input file cannot be used, in words that name the line, the record and the field,
// and quote the word.
struct InputFault {
    char text[256];
};

// The input file as the reader walks it: the file, and the line it stands on for the messages.
struct InputText {
    std::FILE* file;
    TextPlace place;
};

// One record: a population name and a genotype string.
struct Record {
    char name[32];                    // enough of an over-long name to show it in a message
    char genotype[GENOTYPE_MAX + 1];  // the characters past GENOTYPE_MAX are never examined
    int genotypeLength;               // length as written, GENOTYPE_MAX + 1 for any longer string
    long long line;                   // the line of the file its name stands on
};

// Reads the title, nLines, nSites and the site positions into siteList.
// Sets titleOverlong when the title line had to be cut.
bool readHeader(InputText& in, InputFault& fault, bool& titleOverlong);

// Reads record i (1-based) and checks it against the capacities and nSites.
bool readRecord(InputText& in, int i, Record& record, InputFault& fault);

// A population is a run of consecutive records with the same name: record i (1-based) starts
// one when it is the first or its name is not the name of the record before.
bool startsNewPopulation(int i, const char* name, const char* previous);

// Reads the whole file once without keeping or reporting anything, so that a
// file that cannot be analysed is refused before any report is started.
// Leaves the file rewound.
bool checkInputFile(std::FILE* inFile, InputFault& fault);

// The analysis pass: fills siteList (its content digest included), the population list and
// the tally; unknown characters are reported on the console and in outFile.
// Expects nPop, sampleSize and the tally to be zero.
bool readInputFile(std::FILE* inFile, std::FILE* outFile, PopulationList& populations, GenotypeTally& tally,
                   InputFault& fault);

} // namespace zelvora
