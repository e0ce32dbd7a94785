// Reading the input file: title, header, and one record at a time.
#pragma once

#include <cstdio>
#include <vector>
#include <string>

#include "base/exit_status.hpp"
#include "base/run_data.hpp"
#include "base/text_scan.hpp"

namespace zelvora {

// Why an input file cannot be used, in words that name the line, the record and the field,
// and quote the word: the program's failure (its text cut at INPUT_FAULT_MAX bytes, as the
// messages and the report have always given it).
using InputFault = Failure;
inline constexpr std::size_t INPUT_FAULT_MAX = 255;

// The fault's text formatted as printf formats it, cut at INPUT_FAULT_MAX bytes; its status that
// of an input that cannot be used.
[[gnu::format(printf, 2, 3)]] void setInputFault(InputFault& fault, const char* format, ...);

// The input file as the reader walks it: the file, and the line it stands on for the messages.
struct InputText {
    std::FILE* file;
    TextPlace place;
};

// One record: a population name and a genotype string.
struct Record {
    char name[POP_NAME_MAX + 8];     // enough of an over-long name to show it in a message
    std::vector<char> genotype;      // its first genotypeKept characters and a terminator
    int genotypeLength;              // length as written, genotypeKept + 1 for any longer string
    long long line;                  // the line of the file its name stands on
};

// The characters of a genotype string a record keeps: the sites', and at least GENOTYPE_MAX.
int genotypeKept(int nSites);

// Reads the title, nLines, nSites and the site positions into `sites` (sized as the positions
// are read, so that a header declaring more sites than its file holds takes no memory for them).
// Sets titleOverlong when the title line had to be cut.
bool readHeader(InputText& in, SiteList& sites, InputFault& fault, bool& titleOverlong);

// Reads record i (1-based) and checks it against the name limit and the header's nSites.
bool readRecord(InputText& in, const SiteList& sites, int i, Record& record, InputFault& fault);

// A population is a run of consecutive records with the same name: record i (1-based) starts
// one when it is the first or its name is not the name of the record before.
bool startsNewPopulation(int i, const char* name, const char* previous);

// Reads the whole file once without keeping or reporting anything, so that a
// file that cannot be analysed is refused before any report is started.
// Leaves the file rewound; its header is in `sites`.
bool checkInputFile(std::FILE* inFile, SiteList& sites, InputFault& fault);

// What the check found: how many populations the file holds (its records and sites are in `sites`).
bool checkInputFile(std::FILE* inFile, SiteList& sites, InputFault& fault, int& nPop);
// The same with the populations' names in input order, into `names` when it is given.
bool checkInputFile(std::FILE* inFile, SiteList& sites, InputFault& fault, int& nPop, std::vector<std::string>* names);

// The analysis pass: fills the site list (its content digest included), the population list and
// the tally; unknown characters are reported on the console and in outFile.
// Expects nPop, sampleSize and the tally to be zero; grows them with every population it finds.
bool readInputFile(std::FILE* inFile, std::FILE* outFile, SiteList& sites, PopulationList& populations,
                   GenotypeTally& tally, InputFault& fault);

// The same pass holding the genotypes site by site instead of tallying them (`genotypes` sized by
// sizeSiteGenotypes to the records and sites the check of the file found, or sized here). The
// unknown characters are reported once every record is read, in the same order, looked for on
// `threads` threads.
bool readInputFile(std::FILE* inFile, std::FILE* outFile, SiteList& sites, PopulationList& populations,
                   SiteGenotypes& genotypes, InputFault& fault, int threads);

} // namespace zelvora
