// The versions of pairLaneSums, for the file that chooses among them, and the one-by-one sites
// both add in the same way.
#pragma once

#include "pairs/detail/pair_lanes.hpp"

namespace zelvora {

void pairLaneSumsPortable(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* const* firstBits,
                          int count, PairFastSums* sums);
#if defined(__x86_64__)
void pairLaneSumsWide(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* const* firstBits,
                      int count, PairFastSums* sums);
#endif

// ORs a site's planes (from plane word firstWord on) into its lane's planes of a group at `into`:
// `kinds` planes, the first (with three kinds) the scored individuals, then those with one copy or
// more of the allele whose copies in each plane copiesOf gives, then those with two.
void addSitePlanes(const GenotypePlanes& planes, std::size_t firstWord, int nPlanes, const int* copiesOf, int kinds,
                   std::uint64_t* into, int lane);

// Adds the shares of the sites of lanes.rest for the shuffle whose first population's bits are
// `firstBits`.
void addRestSites(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* firstBits,
                  PairFastSums& sums);

} // namespace zelvora
