#include "permutation/shuffle_input.hpp"

#include <cstring>

#include "input/console.hpp"
#include "input/content_digest.hpp"
#include "input/genotype_codes.hpp"

namespace zelvora {

namespace {

// Room for the planes of sites with nPlanes planes in all, so that they grow into it instead of
// being moved, and copied, as they grow: at a million sites that copy would be the largest thing
// the run holds.
void reservePlanes(GenotypePlanes& planes, std::size_t nPlanes) {
    planes.bits.reserve(nPlanes * static_cast<std::size_t>(planes.nWords));
    planes.planeCode.reserve(nPlanes);
    planes.planeTotal.reserve(nPlanes);
}

// The planes site s will take: one per code present.
std::size_t planesOfSite(const char* genotype, std::size_t nIndividuals) {
    bool present[MISSING_MARK + 1] = {};
    for (std::size_t i = 0; i < nIndividuals; ++i) present[classifyGenotypeChar(genotype[i])] = true;
    std::size_t count = 0;
    for (int c = 1; c <= N_CODES; ++c) count += present[c] ? 1 : 0;
    return count;
}

// The planes of every site from genotypes held in one block, site s at (s - 1) * nIndividuals.
void planesFromRows(const char* bySite, int nIndividuals, int nSites, GenotypePlanes& planes) {
    startPlanes(planes, nIndividuals, nSites);
    const std::size_t individuals = static_cast<std::size_t>(nIndividuals);
    std::size_t nPlanes = 0;
    for (int s = 1; s <= nSites; ++s) nPlanes += planesOfSite(bySite + static_cast<std::size_t>(s - 1) * individuals, individuals);
    reservePlanes(planes, nPlanes);
    for (int s = 1; s <= nSites; ++s) addSite(planes, bySite + static_cast<std::size_t>(s - 1) * individuals);
}

bool refuse(InputFault& fault, const char* text) {
    std::snprintf(fault.text, sizeof fault.text, "%s", text);
    return false;
}

// Reads the input again and checks it against the first pass; the genotypes go to bySite (site by
// site) when it is given.
bool rereadInput(std::FILE* inFile, const SiteList& firstPass, const PopulationList& populations,
                 ShuffleInput& input, std::vector<char>* bySite, InputFault& fault) {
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
    if (bySite != nullptr) bySite->assign(static_cast<std::size_t>(nLines) * static_cast<std::size_t>(nSites), '\0');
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
        if (bySite == nullptr) continue;
        for (int s = 1; s <= nSites; ++s)
            (*bySite)[static_cast<std::size_t>(s - 1) * static_cast<std::size_t>(nLines) + static_cast<std::size_t>(i - 1)] =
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
    return true;
}

} // namespace

bool readShuffleInput(std::FILE* inFile, const SiteList& firstPass, const PopulationList& populations,
                      ShuffleInput& input, InputFault& fault) {
    std::vector<char> bySite;
    if (!rereadInput(inFile, firstPass, populations, input, &bySite, fault)) return false;
    planesFromRows(bySite.data(), firstPass.nLines, firstPass.nSites, input.planes);
    return true;
}

namespace {

// The planes of `genotypes`, whose blocks are let go as they are done when `release` is given
// (the same genotypes).
void planesMade(const SiteGenotypes& genotypes, SiteGenotypes* release, GenotypePlanes& planes) {
    const int nSites = genotypes.nSites;
    startPlanes(planes, genotypes.nIndividuals, nSites);
    const std::size_t individuals = static_cast<std::size_t>(genotypes.nIndividuals);
    std::size_t nPlanes = 0;
    for (int s = 1; s <= nSites; ++s) nPlanes += planesOfSite(siteCharacters(genotypes, s), individuals);
    reservePlanes(planes, nPlanes);
    for (int s = 1; s <= nSites; ++s) {
        addSite(planes, siteCharacters(genotypes, s));
        if (release != nullptr && s % GENOTYPE_BLOCK_SITES == 0) releaseSitesBefore(*release, s + 1);
    }
    if (release != nullptr) *release = SiteGenotypes{}; // the planes stand in for them now
}

} // namespace

void planesOfGenotypes(SiteGenotypes& genotypes, bool release, GenotypePlanes& planes) {
    planesMade(genotypes, release ? &genotypes : nullptr, planes);
}

namespace {

bool sameAsFirstPass(const RunTables& run) {
    const SiteGenotypes& held = run.genotypes;
    return held.nIndividuals == run.sites.nLines && held.nSites == run.sites.nSites &&
           held.blocks.size() == static_cast<std::size_t>((held.nSites + GENOTYPE_BLOCK_SITES - 1) / GENOTYPE_BLOCK_SITES);
}

} // namespace

bool readShuffleInput(std::FILE* inFile, const RunTables& run, ShuffleInput& input, InputFault& fault) {
    if (!sameAsFirstPass(run)) return readShuffleInput(inFile, run.sites, run.populations, input, fault);
    if (!rereadInput(inFile, run.sites, run.populations, input, nullptr, fault)) return false;
    planesMade(run.genotypes, nullptr, input.planes);
    return true;
}

bool readShuffleInput(std::FILE* inFile, RunTables& run, bool releaseGenotypes, ShuffleInput& input,
                      InputFault& fault) {
    if (!sameAsFirstPass(run)) return readShuffleInput(inFile, run.sites, run.populations, input, fault);
    if (!rereadInput(inFile, run.sites, run.populations, input, nullptr, fault)) return false;
    planesOfGenotypes(run.genotypes, releaseGenotypes, input.planes);
    return true;
}

void shuffleInputOfRun(RunTables& run, bool releaseGenotypes, ShuffleInput& input) {
    const PopulationList& populations = run.populations;
    input = ShuffleInput{};
    input.nPop = populations.nPop;
    input.sampleSize.assign(static_cast<std::size_t>(populations.nPop) + 1, 0);
    input.labelOf.reserve(static_cast<std::size_t>(run.genotypes.nIndividuals));
    for (int p = 1; p <= populations.nPop; ++p) {
        input.sampleSize[static_cast<std::size_t>(p)] = populations.sampleSize[p];
        input.labelOf.insert(input.labelOf.end(), static_cast<std::size_t>(populations.sampleSize[p]),
                             static_cast<std::uint16_t>(p));
    }
    planesOfGenotypes(run.genotypes, releaseGenotypes, input.planes);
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
    planesFromRows(bySite.data(), nIndividuals, nSites, input.planes);
}

} // namespace zelvora
