#include "input/tables.hpp"

namespace zelvora {

// Static storage: both start zeroed, as a run requires.
SiteList siteList{};
SiteResults siteResults{};

void resetSharedTables() {
    siteList = SiteList{};
    siteResults = SiteResults{};
}

void sizeSiteList(SiteList& list, int nSites) { sizeSlots(list.sitePos, nSites); }

void sizeSiteResults(SiteResults& results, int nSites) {
    sizeSlots(results.obsFst, nSites);
    sizeSlots(results.obsTheta, nSites);
    sizeSlots(results.runFst, nSites);
    sizeSlots(results.runTheta, nSites);
}

void sizeRunTables(RunTables& tables, int nPop, int nSites) {
    sizeSlots(tables.populations.popName, nPop);
    sizeSlots(tables.populations.sampleSize, nPop);
    tables.tally.count.assign(static_cast<std::size_t>(nPop) + 1, {});
    for (auto& sites : tables.tally.count) {
        sizeSlots(sites, nSites);
    }
    sizeSlots(tables.tally.missing, nPop, nSites);
    for (int k = 0; k <= N_ALLELES; ++k) {
        sizeSlots(tables.alleles.freq[static_cast<std::size_t>(k)], nPop, nSites);
        sizeSlots(tables.alleles.het[static_cast<std::size_t>(k)], nPop, nSites);
    }
    sizeSlots(tables.alleles.nScored, nPop, nSites);
    sizeSiteResults(siteResults, nSites);
}

void resetRunTables(RunTables& tables) {
    tables.populations = PopulationList{};
    tables.tally = GenotypeTally{};
    tables.alleles = AlleleTable{};
    resetSharedTables();
}

} // namespace zelvora
