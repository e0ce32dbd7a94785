// What the sites table says of a site's data, pooled over all populations: the individuals
// scored, the fraction missing and the minor allele's frequency, the columns users filter on.
#pragma once

#include "base/allele_table.hpp"
#include "base/run_data.hpp"

namespace zelvora {

// The counts of site s; UNDEFINED for a fraction without a divisor (no individual at all, or
// no scored gene copy). The minor allele is the second most frequent one (of a tie of the two
// most frequent, either; 0 at a fixed site): for two alleles that is 1 minus the major's frequency.
SiteCounts siteCounts(const PopulationList& populations, const AlleleTable& alleles, int s);

} // namespace zelvora
