/*
 * Reads a genotype file in two passes: checkInputFile goes through all the declared records and
 * keeps only the header, then readInputFile reads them again and counts genotypes by population
 * and site. Both call readHeader, which fills the shared siteList, before readRecord, which
 * measures each genotype string against siteList.nSites. readInputFile does not rewind, so it
 * relies on the file standing at its start, where checkInputFile leaves it. A refusal comes back
 * as false with its message in the InputFault.
 */
#include "input/input_reader.hpp"

#include <cstdarg>
#include <cstring>

#include "input/genotype_codes.hpp"
#include "input/text_scan.hpp"

namespace zelvora {

// Returns false so that a caller can write the message and give up in one statement. A message
// longer than fault.text is cut. The attribute lets the compiler check the arguments against the
// format.
__attribute__((format(printf, 2, 3))) static bool fail(InputFault& fault, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(fault.text, sizeof fault.text, format, args);
    va_end(args);
    return false;
}

// A word of 31 characters or more fills the buffer and may have been cut, so it is refused rather
// than parsed as a shorter number.
static bool readHeaderNumber(std::FILE* in, const char* field, int& value, InputFault& fault) {
    char word[32];
    WordRead read = readWord(in, word, sizeof word - 1);
    if (read.length < 0) return fail(fault, "The input file ends before the header field %s", field);
    if (read.hasNul || read.length >= static_cast<int>(sizeof word) - 1 || !parseInteger(word, value))
        return fail(fault, "Header field %s: \"%s\" is not a whole number", field, read.hasNul ? "(NUL byte)" : word);
    return true;
}

bool readHeader(std::FILE* in, InputFault& fault, bool& titleOverlong) {
    TitleRead title = readTitleLine(in, siteList.title);
    if (title.hasNul) return fail(fault, "The title line holds a NUL byte: this is not a text file");
    titleOverlong = title.overlong;
    if (!readHeaderNumber(in, "nLines (number of records)", siteList.nLines, fault)) return false;
    if (!readHeaderNumber(in, "nSites (number of sites)", siteList.nSites, fault)) return false;
    // Must come before the loop over the positions, which uses nSites to index sitePos. The bad
    // count is set to 0 so that it does not stay behind in the shared siteList; the message
    // reports the copy.
    if (siteList.nSites < 0 || siteList.nSites > MAX_SITES) {
        int declared = siteList.nSites;
        siteList.nSites = 0;
        return fail(fault, "Header field nSites: %d sites declared; at most %d are allowed", declared, MAX_SITES);
    }
    for (int s = 1; s <= siteList.nSites; ++s) {
        char field[48];
        std::snprintf(field, sizeof field, "site position %d", s);
        if (!readHeaderNumber(in, field, siteList.sitePos[s], fault)) return false;
    }
    return true;
}

// i counts records from 1 and serves the messages: an end of file at record 8 says that it ends
// after 7.
bool readRecord(std::FILE* in, int i, Record& record, InputFault& fault) {
    WordRead name = readWord(in, record.name, sizeof record.name - 1);
    if (name.length < 0)
        return fail(fault, "The input file ends after %d of the %d records declared in the header", i - 1,
                    siteList.nLines);
    if (name.hasNul) return fail(fault, "Record %d: the population name holds a NUL byte", i);
    if (name.length > POP_NAME_MAX)
        return fail(fault, "Record %d: population name \"%s%s\" is longer than %d characters", i, record.name,
                    name.length >= static_cast<int>(sizeof record.name) - 1 ? "..." : "", POP_NAME_MAX);
    WordRead genotype = readWord(in, record.genotype, GENOTYPE_MAX);
    if (genotype.length < 0) return fail(fault, "Record %d: the file ends before its genotype string", i);
    if (genotype.hasNul) return fail(fault, "Record %d: the genotype string holds a NUL byte", i);
    // A longer string is accepted, and tallyRecord looks only at its first nSites characters.
    if (genotype.length < siteList.nSites)
        return fail(fault, "Record %d: the genotype string has %d characters, fewer than the %d sites", i,
                    genotype.length, siteList.nSites);
    record.genotypeLength = genotype.length;
    return true;
}

// A population is a run of consecutive records with the same name.
static bool startsNewPopulation(int i, const char* name, const char* previous) {
    // Only the record just before is compared, so the names A, A, B, A make three populations, the
    // last A being a new one. The first record opens a population whatever previous holds.
    return i == 1 || std::strcmp(name, previous) != 0;
}

// Applies the limits before anything is tallied, so that a fault late in the file is found before
// the second pass starts filling its tables.
bool checkInputFile(std::FILE* inFile, InputFault& fault) {
    std::rewind(inFile);
    bool titleOverlong = false;
    bool ok = readHeader(inFile, fault, titleOverlong);
    Record record{};
    char previous[POP_NAME_MAX + 1] = "";
    int nPop = 0;
    for (int i = 1; ok && i <= siteList.nLines; ++i) {
        ok = readRecord(inFile, i, record, fault);
        if (ok && startsNewPopulation(i, record.name, previous)) {
            if (++nPop > MAX_POP)
                ok = fail(fault, "Record %d: population \"%s\" would be population %d; at most %d are allowed", i,
                          record.name, nPop, MAX_POP);
            // Fits, because readRecord has refused names longer than POP_NAME_MAX.
            std::strcpy(previous, record.name);
        }
    }
    if (ok && std::ferror(inFile)) ok = fail(fault, "The input file could not be read");
    // Both the analysis and the permutation test read the file again from its start.
    if (std::fseek(inFile, 0, SEEK_SET) != 0 && ok)
        ok = fail(fault, "The input file cannot be read a second time (it is not a regular file)");
    // Clears the end-of-file and error marks this pass may have left on the stream.
    std::clearerr(inFile);
    return ok;
}

static void tallyRecord(int i, const Record& record, int p, std::FILE* outFile, GenotypeTally& tally) {
    for (int s = 1; s <= siteList.nSites; ++s) {
        const int position = s - 1; // the messages count the characters of the string from 0
        const char ch = record.genotype[position];
        const int c = classifyGenotypeChar(ch);
        if (c == MISSING_MARK) {
            ++tally.missing[p][s];
        } else if (c != UNKNOWN_CHAR) {
            // c is the genotype's code, which buildAlleleTable later turns into allele copies.
            ++tally.count[p][s][c];
        } else {
            // Reported on the console and in the output file, and the reading goes on with the
            // next site.
            std::printf("->Unknown character in nuc. seq. LINE %i POS %i CHAR %c \n", i, position, ch);
            std::fprintf(outFile, "Unknown character in nuc. seq. LINE %i POS %i CHAR %c \n", i, position, ch);
        }
    }
}

// Adds to populations and tally, so both must be empty on entry. When it returns false they hold
// the records read up to the fault.
bool readInputFile(std::FILE* inFile, std::FILE* outFile, PopulationList& populations, GenotypeTally& tally,
                   InputFault& fault) {
    bool titleOverlong = false;
    if (!readHeader(inFile, fault, titleOverlong)) return false;
    if (titleOverlong)
        std::printf("->The title line is longer than %d characters: only its first %d are kept\n", TITLE_MAX,
                    TITLE_MAX);
    Record record{};
    char previous[POP_NAME_MAX + 1] = "";
    for (int i = 1; i <= siteList.nLines; ++i) {
        if (!readRecord(inFile, i, record, fault)) return false;
        if (startsNewPopulation(i, record.name, previous)) {
            // The file was checked before; a file that grew another population since is refused, not overrun.
            if (populations.nPop == MAX_POP)
                return fail(fault, "Record %d: more than %d populations", i, MAX_POP);
            // Incremented first, so populations are numbered from 1 and nPop is always the one
            // being filled.
            ++populations.nPop;
            std::memcpy(populations.popName[populations.nPop].data(), record.name, POP_NAME_MAX + 1);
            std::strcpy(previous, record.name);
        }
        ++populations.sampleSize[populations.nPop];
        tallyRecord(i, record, populations.nPop, outFile, tally);
    }
    return true;
}

} // namespace zelvora
