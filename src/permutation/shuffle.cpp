#include "permutation/shuffle.hpp"

#include <cstring>

#include "numeric/uniform_random.hpp"
#include "permutation/scratch_files.hpp"
#include "run/genotype_codes.hpp"
#include "run/text_scan.hpp"

namespace zelvora {

static int findPopulation(const char* name, int nPop, const PopNames& popName) {
    for (int k = 1; k <= nPop; ++k)
        if (std::strcmp(popName[k].data(), name) == 0) return k; // the first equal entry wins
    return 0;
}

bool loadIndividuals(std::FILE* inFile, int nPop, const PopNames& popName, ShuffledData& data, InputFault& fault) {
    const SiteList firstPass = siteList;
    std::rewind(inFile);
    bool titleOverlong = false;
    if (!readHeader(inFile, fault, titleOverlong)) return false;
    bool sameHeader = siteList.nLines == firstPass.nLines && siteList.nSites == firstPass.nSites &&
                      siteList.sitePos == firstPass.sitePos;
    if (!sameHeader) {
        siteList = firstPass;
        std::snprintf(fault.text, sizeof fault.text, "The input file changed during the run: its header differs");
        return false;
    }
    if (siteList.nLines > MAX_INDIVIDUALS) {
        std::snprintf(fault.text, sizeof fault.text, "The permutation test takes at most %d records; this file has %d",
                      MAX_INDIVIDUALS, siteList.nLines);
        return false;
    }
    Record record{};
    data.individuals.count = 0;
    for (int i = 1; i <= siteList.nLines; ++i) {
        if (!readRecord(inFile, i, record, fault)) return false;
        if (findPopulation(record.name, nPop, popName) == 0) {
            std::snprintf(fault.text, sizeof fault.text,
                          "The input file changed during the run: record %d names population \"%s\"", i, record.name);
            return false;
        }
        std::memcpy(data.individuals.name[i].data(), record.name, POP_NAME_MAX + 1);
        std::memcpy(data.individuals.genotype[i].data(), record.genotype, GENOTYPE_MAX + 1);
        data.individuals.count = i;
    }
    return true;
}

bool writeShuffle(int permNo, ShuffledData& data) {
    const int nLines = data.individuals.count;
    if (permNo == 1) data.randomState = -2;
    for (int i = 1; i <= nLines; ++i) {
        data.recordOrder[i] = i;
        data.shuffleKey[i] = uniformRandom(data.randomState);
    }
    // Exchange sort: its strict comparison decides where tied keys go, which is part of the shuffle.
    for (int i = 1; i <= nLines - 1; ++i) {
        for (int j = i + 1; j <= nLines; ++j) {
            if (data.shuffleKey[i] > data.shuffleKey[j]) {
                std::swap(data.shuffleKey[i], data.shuffleKey[j]);
                std::swap(data.recordOrder[i], data.recordOrder[j]);
            }
        }
    }
    data.shuffleFile = openScratchFile();
    if (data.shuffleFile == nullptr) return false;
    for (int i = 1; i <= nLines; ++i) {
        std::fprintf(data.shuffleFile, "%s ", data.individuals.name[i].data());
        std::fprintf(data.shuffleFile, "%s\n", data.individuals.genotype[data.recordOrder[i]].data());
    }
    bool written = std::fflush(data.shuffleFile) == 0 && std::ferror(data.shuffleFile) == 0;
    std::rewind(data.shuffleFile);
    return written;
}

void tallyShuffle(int nPop, const PopNames& popName, ShuffledData& data) {
    char name[32];
    GenotypeString genotype{};
    int k = 0;
    for (int r = 1; r <= data.individuals.count; ++r) {
        readWord(data.shuffleFile, name, sizeof name - 1);
        int length = readWord(data.shuffleFile, genotype.data(), GENOTYPE_MAX).length;
        // A name outside the list joins the line before; a first line without one is skipped.
        int found = findPopulation(name, nPop, popName);
        if (found != 0) k = found;
        if (k == 0) continue;
        ++data.shuffledSampleSize[k];
        for (int c = 1; c <= siteList.nSites; ++c) {
            // Past the end of a short string nothing is counted, never a character left by another line.
            int code = c <= length ? classifyGenotypeChar(genotype[c - 1]) : UNKNOWN_CHAR;
            if (code == MISSING_MARK) {
                ++data.tally.missing[k][c];
            } else if (code != UNKNOWN_CHAR) {
                ++data.tally.count[k][c][code];
            } else {
                std::printf("Unknow character\n");
            }
        }
    }
}

} // namespace zelvora
