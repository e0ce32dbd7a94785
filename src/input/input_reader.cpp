#include "input/input_reader.hpp"

#include <cstdarg>
#include <cstring>

#include "input/genotype_codes.hpp"
#include "input/text_scan.hpp"

namespace zelvora {

__attribute__((format(printf, 2, 3))) static bool fail(InputFault& fault, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(fault.text, sizeof fault.text, format, args);
    va_end(args);
    return false;
}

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
    if (siteList.nSites < 0 || siteList.nSites > MAX_SITES) {
        int declared = siteList.nSites;
        siteList.nSites = 0;
        return fail(fault, "Header field nSites: %d sites declared; at most %d are allowed", declared, MAX_SITES);
    }
    for (int i = 1; i <= siteList.nSites; ++i) {
        char field[48];
        std::snprintf(field, sizeof field, "site position %d", i);
        if (!readHeaderNumber(in, field, siteList.sitePos[i], fault)) return false;
    }
    return true;
}

bool readRecord(std::FILE* in, int r, Record& record, InputFault& fault) {
    WordRead name = readWord(in, record.name, sizeof record.name - 1);
    if (name.length < 0)
        return fail(fault, "The input file ends after %d of the %d records declared in the header", r - 1,
                    siteList.nLines);
    if (name.hasNul) return fail(fault, "Record %d: the population name holds a NUL byte", r);
    if (name.length > POP_NAME_MAX)
        return fail(fault, "Record %d: population name \"%s%s\" is longer than %d characters", r, record.name,
                    name.length >= static_cast<int>(sizeof record.name) - 1 ? "..." : "", POP_NAME_MAX);
    WordRead genotype = readWord(in, record.genotype, GENOTYPE_MAX);
    if (genotype.length < 0) return fail(fault, "Record %d: the file ends before its genotype string", r);
    if (genotype.hasNul) return fail(fault, "Record %d: the genotype string holds a NUL byte", r);
    if (genotype.length < siteList.nSites)
        return fail(fault, "Record %d: the genotype string has %d characters, fewer than the %d sites", r,
                    genotype.length, siteList.nSites);
    record.genotypeLength = genotype.length;
    return true;
}

// A population is a run of consecutive records with the same name.
static bool startsNewPopulation(int r, const char* name, const char* previous) {
    return r == 1 || std::strcmp(name, previous) != 0;
}

bool checkInputFile(std::FILE* inFile, InputFault& fault) {
    std::rewind(inFile);
    bool titleOverlong = false;
    bool ok = readHeader(inFile, fault, titleOverlong);
    Record record{};
    char previous[POP_NAME_MAX + 1] = "";
    int nPop = 0;
    for (int r = 1; ok && r <= siteList.nLines; ++r) {
        ok = readRecord(inFile, r, record, fault);
        if (ok && startsNewPopulation(r, record.name, previous)) {
            if (++nPop > MAX_POP)
                ok = fail(fault, "Record %d: population \"%s\" would be population %d; at most %d are allowed", r,
                          record.name, nPop, MAX_POP);
            std::strcpy(previous, record.name);
        }
    }
    if (ok && std::ferror(inFile)) ok = fail(fault, "The input file could not be read");
    // Both the analysis and the permutation test read the file again from its start.
    if (std::fseek(inFile, 0, SEEK_SET) != 0 && ok)
        ok = fail(fault, "The input file cannot be read a second time (it is not a regular file)");
    std::clearerr(inFile);
    return ok;
}

static void tallyRecord(int r, const Record& record, int pop, std::FILE* outFile, GenotypeTally& tally) {
    for (int p = 0; p < siteList.nSites; ++p) {
        int s = p + 1;
        char c = record.genotype[p];
        int code = classifyGenotypeChar(c);
        if (code == MISSING_MARK) {
            ++tally.missing[pop][s];
        } else if (code != UNKNOWN_CHAR) {
            ++tally.count[pop][s][code];
        } else {
            std::printf("->Unknown character in nuc. seq. LINE %i POS %i CHAR %c \n", r, p, c);
            std::fprintf(outFile, "Unknown character in nuc. seq. LINE %i POS %i CHAR %c \n", r, p, c);
        }
    }
}

bool readInputFile(std::FILE* inFile, std::FILE* outFile, PopulationList& populations, GenotypeTally& tally,
                   InputFault& fault) {
    bool titleOverlong = false;
    if (!readHeader(inFile, fault, titleOverlong)) return false;
    if (titleOverlong)
        std::printf("->The title line is longer than %d characters: only its first %d are kept\n", TITLE_MAX,
                    TITLE_MAX);
    Record record{};
    char previous[POP_NAME_MAX + 1] = "";
    for (int r = 1; r <= siteList.nLines; ++r) {
        if (!readRecord(inFile, r, record, fault)) return false;
        if (startsNewPopulation(r, record.name, previous)) {
            // The file was checked before; a file that grew another population since is refused, not overrun.
            if (populations.nPop == MAX_POP)
                return fail(fault, "Record %d: more than %d populations", r, MAX_POP);
            ++populations.nPop;
            std::memcpy(populations.popName[populations.nPop].data(), record.name, POP_NAME_MAX + 1);
            std::strcpy(previous, record.name);
        }
        ++populations.sampleSize[populations.nPop];
        tallyRecord(r, record, populations.nPop, outFile, tally);
    }
    return true;
}

} // namespace zelvora
