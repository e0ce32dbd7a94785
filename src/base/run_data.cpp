/*
 * Sizes, grows and frees the tables of a run. Tables with a value per site or population are made
 * anew with n + 1 slots, so what they held is lost. Genotypes are either sized whole or grown one
 * site at a time, both in the row layout siteCharacters reads, and their blocks can be freed from
 * the front.
 */
#include "base/run_data.hpp"

#include <algorithm>

namespace zelvora {

void sizeSiteList(SiteList& list, int nSites) { sizeSlots(list.sitePos, nSites); }

void sizeObservedValues(ObservedValues& observed, int nSites) {
    sizeSlots(observed.obsFst, nSites);
    sizeSlots(observed.obsTheta, nSites);
}

void sizeSiteSummaries(SiteSummaries& summaries, int nSites) {
    for (SiteValues* column : {&summaries.thetaA, &summaries.thetaB, &summaries.thetaC, &summaries.missingFraction,
                               &summaries.maf, &summaries.expectedHet, &summaries.uncorrectedT1, &summaries.uncorrectedT2})
        sizeSlots(*column, nSites);
    sizeSlots(summaries.nScored, nSites);
    sizeSlots(summaries.varies, nSites);
    sizeSlots(summaries.uncorrectedCase, nSites);
    summaries.totalFst = 0.0;
}

void sizeSiteGenotypes(SiteGenotypes& genotypes, int nIndividuals, int nSites) {
    // A header may declare a negative count of records: none is read.
    nIndividuals = std::max(nIndividuals, 0);
    nSites = std::max(nSites, 0);
    // The old blocks go before the new ones are made, so the two sets are never held together.
    genotypes = SiteGenotypes{};
    genotypes.nIndividuals = nIndividuals;
    const std::size_t row = static_cast<std::size_t>(nIndividuals);
    for (int first = 1; first <= nSites; first += GENOTYPE_BLOCK_SITES) {
        // The last block holds only the sites left: 5000 sites make blocks of 4096 and 904.
        const std::size_t sites = static_cast<std::size_t>(std::min(GENOTYPE_BLOCK_SITES, nSites - first + 1));
        genotypes.blocks.emplace_back(sites * row, '\0');
    }
    genotypes.nSites = nSites;
}

void appendSite(SiteGenotypes& genotypes, const char* characters) {
    const std::size_t row = static_cast<std::size_t>(genotypes.nIndividuals);
    // nSites is still the count before this site, so site 4097 (count 4096) opens the second
    // block. Reserving the whole block keeps its rows from moving as it fills.
    if (genotypes.nSites % GENOTYPE_BLOCK_SITES == 0) {
        genotypes.blocks.emplace_back();
        genotypes.blocks.back().reserve(static_cast<std::size_t>(GENOTYPE_BLOCK_SITES) * row);
    }
    genotypes.blocks.back().insert(genotypes.blocks.back().end(), characters, characters + row);
    ++genotypes.nSites;
}

void releaseSitesBefore(SiteGenotypes& genotypes, int s) {
    // Needs s of at least 1. Only full blocks count: s = 4096 frees none, s = 4097 the first.
    const std::size_t whole = static_cast<std::size_t>(s - 1) / GENOTYPE_BLOCK_SITES;
    // Swapping gives the memory back, which clear() would not; the emptied entry stays, so later
    // blocks keep their index.
    for (std::size_t b = 0; b < whole && b < genotypes.blocks.size(); ++b) std::vector<char>().swap(genotypes.blocks[b]);
}

void sizeRunData(RunData& tables, int nPop, int nSites) {
    sizeSlots(tables.populations.popName, nPop);
    sizeSlots(tables.populations.sampleSize, nPop);
    sizeObservedValues(tables.observed, nSites);
    sizeSiteSummaries(tables.summaries, nSites);
}

std::uint64_t runDataBytes(int nPop, int nSites, int nIndividuals) {
    const std::uint64_t sites = static_cast<std::uint64_t>(nSites) + 1;
    // Follows the columns sized above: two observed, eight summary doubles, nScored and two byte
    // flags. A column added there must be added here.
    const std::uint64_t perSite = 2 * sizeof(double) + 8 * sizeof(double) + sizeof(int) + 2;
    const std::uint64_t perPopulation = sizeof(PopName) + sizeof(int);
    // Widened before multiplying: 100000 individuals by 50000 sites is past an int.
    return static_cast<std::uint64_t>(nIndividuals) * static_cast<std::uint64_t>(nSites) + sites * perSite +
           (static_cast<std::uint64_t>(nPop) + 1) * perPopulation;
}

// Table by table: a run refused for want of memory resets tables that hold most of it, and the
// empty forms, made one at a time as the large ones are let go, need little memory beside them.
void resetRunData(RunData& tables) {
    // Each Slots column returns to its classic size, 95 slots for sites, not to none.
    tables.sites = SiteList{};
    tables.populations = PopulationList{};
    tables.genotypes = SiteGenotypes{};
    tables.observed = ObservedValues{};
    tables.summaries = SiteSummaries{};
}

} // namespace zelvora
