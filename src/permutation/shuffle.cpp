#include "permutation/shuffle.hpp"

#include <cstring>

#include "input/console.hpp"
#include "input/content_digest.hpp"
#include "numeric/uniform_random.hpp"
#include "permutation/key_sort.hpp"
#include "permutation/scratch_files.hpp"

namespace zelvora {

// Characters before the terminator, or the whole slot should it hold none.
static int textLength(const char* slot, std::size_t size) {
    const void* terminator = std::memchr(slot, '\0', size);
    return static_cast<int>(terminator == nullptr ? size : static_cast<const char*>(terminator) - slot);
}

bool loadIndividuals(std::FILE* inFile, int nPop, const PopNames& popName, ShuffledData& data, InputFault& fault) {
    const SiteList firstPass = siteList;
    // The C library may hold a small file whole in its buffer and serve the rewound reads from
    // there: the reread would never see the file. Flushing drops the buffer, so the reread
    // goes to the file.
    std::fflush(inFile);
    std::rewind(inFile);
    InputText in{inFile, {}};
    bool titleOverlong = false;
    if (!readHeader(in, fault, titleOverlong)) return false;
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
    std::uint64_t digest = digestHeader(siteList);
    Record record{};
    IndividualTable& individuals = data.individuals;
    individuals.count = 0;
    int p = 0;
    for (int i = 1; i <= siteList.nLines; ++i) {
        if (!readRecord(in, i, record, fault)) return false;
        digest = digestRecord(digest, record);
        // The populations must be the first pass's runs of equal names, in the same order.
        if (startsNewPopulation(i, record.name, individuals.name[i - 1].data()) &&
            (++p > nPop || std::strcmp(record.name, popName[p].data()) != 0)) {
            std::snprintf(fault.text, sizeof fault.text,
                          "The input file changed during the run: record %d names population \"%.160s\"", i, record.name);
            return false;
        }
        std::memcpy(individuals.name[i].data(), record.name, POP_NAME_MAX + 1);
        std::memcpy(individuals.genotype[i].data(), record.genotype.data(), GENOTYPE_MAX + 1);
        // Measured once here, so that no shuffle has to look for the terminators again.
        individuals.nameLength[i] = textLength(individuals.name[i].data(), sizeof(PopName));
        individuals.genotypeLength[i] = textLength(individuals.genotype[i].data(), sizeof(GenotypeString));
        individuals.count = i;
    }
    if (p != nPop) {
        std::snprintf(fault.text, sizeof fault.text,
                      "The input file changed during the run: it holds %d population%s, not %d", p, plural(p), nPop);
        return false;
    }
    // The same header and names are not enough: the shuffles must deal out the very strings
    // the F-statistics were computed from.
    if (digest != firstPass.contentDigest) {
        siteList = firstPass;
        std::snprintf(fault.text, sizeof fault.text,
                      "The input file changed during the run: its title or records differ from the first reading");
        return false;
    }
    return true;
}

ShuffleFault writeShuffle(int permNo, ShuffledData& data) {
    const IndividualTable& individuals = data.individuals;
    const int nLines = individuals.count;
    if (permNo == 1) data.randomState = -2;
    for (int i = 1; i <= nLines; ++i) {
        data.recordOrder[i] = i;
        data.shuffleKey[i] = uniformRandom(data.randomState, data.randomRest);
    }
    // Where tied keys go is part of the shuffle: this sort places them as the exchange sort does.
    sortShuffleKeys(nLines, data.shuffleKey.data(), data.recordOrder.data());
    data.shuffleFile = openScratchFile();
    if (data.shuffleFile == nullptr) return ShuffleFault::NotCreated;
    // Written and read back in one piece each: a stream buffer would only add a copy.
    std::setvbuf(data.shuffleFile, nullptr, _IONBF, 0);
    // Line i: the name of individual i, a blank, the string of individual recordOrder[i]; the
    // whole text in one write. Whole slots are copied (a fixed size copies fast), and the end
    // then moves on by the length of the text in the slot.
    char* const text = data.text.data();
    char* at = text;
    for (int i = 1; i <= nLines; ++i) {
        const int j = data.recordOrder[i];
        std::memcpy(at, individuals.name[i].data(), sizeof(PopName));
        at += individuals.nameLength[i];
        *at++ = ' ';
        std::memcpy(at, individuals.genotype[j].data(), sizeof(GenotypeString));
        at += individuals.genotypeLength[j];
        *at++ = '\n';
    }
    data.textLength = static_cast<std::size_t>(at - text);
    std::fwrite(text, 1, data.textLength, data.shuffleFile);
    bool written = std::fflush(data.shuffleFile) == 0 && std::ferror(data.shuffleFile) == 0;
    std::rewind(data.shuffleFile);
    return written ? ShuffleFault::None : ShuffleFault::NotWritten;
}

} // namespace zelvora
