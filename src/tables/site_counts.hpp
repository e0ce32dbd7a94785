// What the sites table says of a site's data, pooled over all populations: the individuals
// scored, the fraction missing and the minor allele's frequency, the columns users filter on.
#pragma once

#include "input/tables.hpp"

namespace zelvora {

struct SiteCounts {
    int nScored;            // individuals with a genotype, the n of the statistics
    double missingFraction; // individuals without one (a '.' or an unknown character) over all
    double maf;             // the second most frequent allele's share of the scored gene copies
};

// The counts of site s; UNDEFINED for a fraction without a divisor (no individual at all, or
// no scored gene copy). The minor allele is the second most frequent one (of a tie of the two
// most frequent, either; 0 at a fixed site): for two alleles that is 1 minus the major's frequency.
SiteCounts siteCounts(const PopulationList& populations, const AlleleTable& alleles, int s);

} // namespace zelvora
