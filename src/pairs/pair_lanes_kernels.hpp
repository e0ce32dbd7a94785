// The versions of pairLaneSums, for the file that chooses among them, and the one-by-one sites
// both add in the same way.
#pragma once

#include "pairs/pair_lanes.hpp"

namespace zelvora {

void pairLaneSumsPortable(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* const* firstBits,
                          int count, PairFastSums* sums);
#if defined(__x86_64__)
void pairLaneSumsWide(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* const* firstBits,
                      int count, PairFastSums* sums);
#endif

// Adds the shares of the sites of lanes.rest for the shuffle whose first population's bits are
// `firstBits`.
void addRestSites(const PairKernel& kernel, const PairLanes& lanes, const std::uint64_t* firstBits,
                  PairFastSums& sums);

} // namespace zelvora
