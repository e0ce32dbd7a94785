#include "input/tables.hpp"

namespace zelvora {

// Static storage: both start zeroed, as a run requires.
SiteList siteList{};
SiteResults siteResults{};

void resetSharedTables() {
    siteList = SiteList{};
    siteResults = SiteResults{};
}

void resetRunTables(RunTables& tables) {
    tables.populations = PopulationList{};
    tables.tally = GenotypeTally{};
    tables.alleles = AlleleTable{};
    resetSharedTables();
}

} // namespace zelvora
