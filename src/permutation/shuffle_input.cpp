#include "permutation/shuffle_input.hpp"

#include <cstring>

#include "input/console.hpp"
#include "input/content_digest.hpp"

namespace zelvora {

namespace {

// The genotypes site by site: the records come in individual by individual, the planes are made
// site by site, so the characters are held transposed until every record is read.
void planesFromRows(const std::vector<char>& bySite, int nIndividuals, int nSites, GenotypePlanes& planes) {
    startPlanes(planes, nIndividuals, nSites);
    for (int s = 1; s <= nSites; ++s)
        addSite(planes, bySite.data() + static_cast<std::size_t>(s - 1) * static_cast<std::size_t>(nIndividuals));
}

bool refuse(InputFault& fault, const char* text) {
    std::snprintf(fault.text, sizeof fault.text, "%s", text);
    return false;
}

} // namespace

bool readShuffleInput(std::FILE* inFile, const SiteList& firstPass, const PopulationList& populations,
                      ShuffleInput& input, InputFault& fault) {
    const int nPop = populations.nPop;
    const PopNames& popName = populations.popName;
    // The C library may hold a small file whole in its buffer and serve the rewound reads from
    // there: the reread would never see the file. Flushing drops the buffer.
    std::fflush(inFile);
    std::rewind(inFile);
    InputText in{inFile, {}};
    bool titleOverlong = false;
    SiteList reread{};
    if (!readHeader(in, reread, fault, titleOverlong)) return false;
    const bool sameHeader = reread.nLines == firstPass.nLines && reread.nSites == firstPass.nSites &&
                            reread.sitePos == firstPass.sitePos;
    if (!sameHeader) return refuse(fault, "The input file changed during the run: its header differs");
    if (nPop > SHUFFLE_POPULATIONS_MAX) {
        std::snprintf(fault.text, sizeof fault.text, "The permutation test takes at most %d populations; this file has %d",
                      SHUFFLE_POPULATIONS_MAX, nPop);
        return false;
    }
    const int nLines = reread.nLines;
    const int nSites = reread.nSites;
    std::uint64_t digest = digestHeader(reread);
    input = ShuffleInput{};
    input.nPop = nPop;
    input.labelOf.assign(static_cast<std::size_t>(nLines), 0);
    input.sampleSize.assign(static_cast<std::size_t>(nPop) + 1, 0);
    std::vector<char> bySite(static_cast<std::size_t>(nLines) * static_cast<std::size_t>(nSites));
    Record record{};
    std::vector<char> previous(POP_NAME_MAX + 1, '\0');
    int p = 0;
    for (int i = 1; i <= nLines; ++i) {
        if (!readRecord(in, reread, i, record, fault)) return false;
        digest = digestRecord(digest, record);
        // The populations must be the first pass's runs of equal names, in the same order.
        if (startsNewPopulation(i, record.name, previous.data()) &&
            (++p > nPop || std::strcmp(record.name, popName[p].data()) != 0)) {
            std::snprintf(fault.text, sizeof fault.text,
                          "The input file changed during the run: record %d names population \"%.160s\"", i, record.name);
            return false;
        }
        std::memcpy(previous.data(), record.name, POP_NAME_MAX + 1);
        input.labelOf[static_cast<std::size_t>(i) - 1] = static_cast<std::uint16_t>(p);
        ++input.sampleSize[static_cast<std::size_t>(p)];
        for (int s = 1; s <= nSites; ++s)
            bySite[static_cast<std::size_t>(s - 1) * static_cast<std::size_t>(nLines) + static_cast<std::size_t>(i - 1)] =
                record.genotype[static_cast<std::size_t>(s) - 1];
    }
    if (p != nPop) {
        std::snprintf(fault.text, sizeof fault.text,
                      "The input file changed during the run: it holds %d population%s, not %d", p, plural(p), nPop);
        return false;
    }
    // The same header and names are not enough: the shuffles must deal out the very strings
    // the F-statistics were computed from.
    if (digest != firstPass.contentDigest)
        return refuse(fault,
                      "The input file changed during the run: its title or records differ from the first reading");
    planesFromRows(bySite, nLines, nSites, input.planes);
    return true;
}

void shuffleInputOf(int nPop, const std::vector<std::uint16_t>& labelOf, const std::vector<std::string>& genotype,
                    int nSites, ShuffleInput& input) {
    const int nIndividuals = static_cast<int>(labelOf.size());
    input = ShuffleInput{};
    input.nPop = nPop;
    input.labelOf = labelOf;
    input.sampleSize.assign(static_cast<std::size_t>(nPop) + 1, 0);
    for (std::uint16_t label : labelOf) ++input.sampleSize[label];
    std::vector<char> bySite(static_cast<std::size_t>(nIndividuals) * static_cast<std::size_t>(nSites));
    for (int i = 0; i < nIndividuals; ++i)
        for (int s = 0; s < nSites; ++s)
            bySite[static_cast<std::size_t>(s) * static_cast<std::size_t>(nIndividuals) + static_cast<std::size_t>(i)] =
                genotype[static_cast<std::size_t>(i)][static_cast<std::size_t>(s)];
    planesFromRows(bySite, nIndividuals, nSites, input.planes);
}

void shuffleInputOfSites(int nPop, const std::vector<std::uint16_t>& labelOf, const std::vector<char>& bySite,
                         int nSites, ShuffleInput& input) {
    input = ShuffleInput{};
    input.nPop = nPop;
    input.labelOf = labelOf;
    input.sampleSize.assign(static_cast<std::size_t>(nPop) + 1, 0);
    for (std::uint16_t label : labelOf) ++input.sampleSize[label];
    planesFromRows(bySite, static_cast<int>(labelOf.size()), nSites, input.planes);
}

} // namespace zelvora
