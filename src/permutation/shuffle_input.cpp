#include "permutation/shuffle_input.hpp"

#include <algorithm>
#include <cstring>

#include "base/site_blocks.hpp"
#include "base/console.hpp"
#include "base/content_digest.hpp"
#include "base/genotype_codes.hpp"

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
    setInputFault(fault, "%s", text);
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
        setInputFault(fault, "The permutation test takes at most %d populations; this file has %d",
                      SHUFFLE_POPULATIONS_MAX, nPop);
        return false;
    }
    const int nLines = std::max(reread.nLines, 0); // a negative count declares no record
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
            setInputFault(fault,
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
        setInputFault(fault,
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
    planesFromRows(bySite.data(), std::max(firstPass.nLines, 0), firstPass.nSites, input.planes);
    return true;
}

namespace {

// Appends the planes of the sites of `part` after those of `planes`, as adding them in turn would.
void appendPlanes(GenotypePlanes& planes, const GenotypePlanes& part) {
    const std::size_t base = planes.firstPlane.back();
    for (int s = 1; s <= part.nSites; ++s)
        planes.firstPlane.push_back(base + part.firstPlane[static_cast<std::size_t>(s) + 1]);
    planes.planeCode.insert(planes.planeCode.end(), part.planeCode.begin(), part.planeCode.end());
    planes.bits.insert(planes.bits.end(), part.bits.begin(), part.bits.end());
    planes.planeTotal.insert(planes.planeTotal.end(), part.planeTotal.begin(), part.planeTotal.end());
    planes.unknownChars += part.unknownChars;
    planes.nSites += part.nSites;
}

// The planes of `genotypes` on `threads` threads: in rounds, each thread makes the planes of a
// block of sites of its own, and the blocks are appended in site order; the genotypes' blocks
// are let go as they are done when `release` is given (the same genotypes).
void planesMade(const SiteGenotypes& genotypes, SiteGenotypes* release, int threads, GenotypePlanes& planes) {
    const int nSites = genotypes.nSites;
    const int nIndividuals = genotypes.nIndividuals;
    startPlanes(planes, nIndividuals, nSites);
    const std::size_t individuals = static_cast<std::size_t>(nIndividuals);
    const int nBlocks = (nSites + GENOTYPE_BLOCK_SITES - 1) / GENOTYPE_BLOCK_SITES;
    threads = std::max(1, std::min(threads, nBlocks));
    // The planes each block will take, counted first: each part, and the whole, is made in room
    // of its size.
    static_assert(GENOTYPE_BLOCK_SITES % SITE_BLOCK == 0, "a genotype block is whole counting blocks");
    std::vector<std::size_t> counted(static_cast<std::size_t>((nSites + SITE_BLOCK - 1) / SITE_BLOCK), 0);
    forEachSiteBlock(threads, nSites, [&](int, int first, int last) {
        std::size_t count = 0;
        for (int s = first; s <= last; ++s) count += planesOfSite(siteCharacters(genotypes, s), individuals);
        counted[static_cast<std::size_t>((first - 1) / SITE_BLOCK)] = count;
    });
    std::vector<std::size_t> blockPlanes(static_cast<std::size_t>(nBlocks), 0);
    std::size_t nPlanes = 0;
    for (std::size_t c = 0; c < counted.size(); ++c) {
        blockPlanes[c * SITE_BLOCK / GENOTYPE_BLOCK_SITES] += counted[c];
        nPlanes += counted[c];
    }
    reservePlanes(planes, nPlanes);
    std::vector<GenotypePlanes> parts(static_cast<std::size_t>(threads));
    for (int round = 0; round < nBlocks; round += threads) {
        auto make = [&](int t) {
            const int b = round + t;
            if (b >= nBlocks) return;
            const int first = b * GENOTYPE_BLOCK_SITES + 1;
            const int last = std::min(nSites, first + GENOTYPE_BLOCK_SITES - 1);
            GenotypePlanes& part = parts[static_cast<std::size_t>(t)];
            startPlanes(part, nIndividuals, last - first + 1);
            reservePlanes(part, blockPlanes[static_cast<std::size_t>(b)]);
            for (int s = first; s <= last; ++s) addSite(part, siteCharacters(genotypes, s));
        };
        runOnThreads(threads, make);
        for (int t = 0; t < threads && round + t < nBlocks; ++t) {
            appendPlanes(planes, parts[static_cast<std::size_t>(t)]);
            parts[static_cast<std::size_t>(t)] = GenotypePlanes{};
        }
        if (release != nullptr) releaseSitesBefore(*release, std::min(nSites, (round + threads) * GENOTYPE_BLOCK_SITES) + 1);
    }
    if (release != nullptr) *release = SiteGenotypes{}; // the planes stand in for them now
}

} // namespace

void planesOfGenotypes(SiteGenotypes& genotypes, bool release, int threads, GenotypePlanes& planes) {
    planesMade(genotypes, release ? &genotypes : nullptr, threads, planes);
}

namespace {

bool sameAsFirstPass(const RunData& run) {
    const SiteGenotypes& held = run.genotypes;
    return held.nIndividuals == std::max(run.sites.nLines, 0) && held.nSites == run.sites.nSites &&
           held.blocks.size() == static_cast<std::size_t>((held.nSites + GENOTYPE_BLOCK_SITES - 1) / GENOTYPE_BLOCK_SITES);
}

} // namespace

bool readShuffleInput(std::FILE* inFile, const RunData& run, ShuffleInput& input, InputFault& fault) {
    if (!sameAsFirstPass(run)) return readShuffleInput(inFile, run.sites, run.populations, input, fault);
    if (!rereadInput(inFile, run.sites, run.populations, input, nullptr, fault)) return false;
    planesMade(run.genotypes, nullptr, 1, input.planes);
    return true;
}

bool readShuffleInput(std::FILE* inFile, RunData& run, bool releaseGenotypes, int threads, ShuffleInput& input,
                      InputFault& fault) {
    if (!sameAsFirstPass(run)) return readShuffleInput(inFile, run.sites, run.populations, input, fault);
    if (!rereadInput(inFile, run.sites, run.populations, input, nullptr, fault)) return false;
    planesOfGenotypes(run.genotypes, releaseGenotypes, threads, input.planes);
    return true;
}

void shuffleInputOfRun(RunData& run, bool releaseGenotypes, int threads, ShuffleInput& input) {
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
    planesOfGenotypes(run.genotypes, releaseGenotypes, threads, input.planes);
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
