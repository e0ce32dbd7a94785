#include "input/tables.hpp"

namespace zelvora {

void sizeSiteList(SiteList& list, int nSites) { sizeSlots(list.sitePos, nSites); }

void sizeObservedValues(ObservedValues& observed, int nSites) {
    sizeSlots(observed.obsFst, nSites);
    sizeSlots(observed.obsTheta, nSites);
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
    sizeObservedValues(tables.observed, nSites);
}

// Table by table: a run refused for want of memory resets tables that hold most of it, and the
// empty forms, made one at a time as the large ones are let go, need little memory beside them.
void resetRunTables(RunTables& tables) {
    tables.sites = SiteList{};
    tables.populations = PopulationList{};
    tables.tally = GenotypeTally{};
    tables.alleles = AlleleTable{};
    tables.observed = ObservedValues{};
}

} // namespace zelvora
