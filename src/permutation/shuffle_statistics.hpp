// The Fst(w) and theta of one site for one shuffle, fused into one pass over its populations:
// the operations of differentiateAt and thetaAt, each the same IEEE operation on the same
// operands in the same order, so the values are theirs bit for bit. What the site alone decides
// (its scored total, nbar and the factors built from it) is worked out once per site.
#pragma once

#include "permutation/permutation_engine.hpp"

namespace zelvora {

// The sizes of site s that no shuffle changes: a shuffle deals individuals, never makes one
// scored or missing, so N (and from it nbar, rn and their factors) is the data's.
void fixSiteSizes(SiteCarriers& site, int nPop, int totalScored);

// Fills site.pair from its carriers when the site is the common one (two varying alleles in two
// or three planes); leaves it empty, the general path, otherwise.
void planPair(SiteCarriers& site, int nPlanes);

// Fills test.shareOf and each site's row of it, for populations of at most `largestMax` individuals.
void tabulateShares(PermutationTest& test, int largestMax);

// shuffleSiteValues' numbers from the counts tallySite left: the path of every shuffle.
void fusedSiteValues(const PermutationTest& test, int s, const int* counts, ShuffleWorker& worker,
                     ShuffleSiteValues& out);

// fusedSiteValues of sites s and s + 1 (counts and nextCounts), the same bits; two SNP sites are
// worked out side by side, so that their chains of sums and divisions overlap.
void fusedSiteValuesOfTwo(const PermutationTest& test, int s, const int* counts, const int* nextCounts,
                          ShuffleWorker& worker, ShuffleSiteValues& out, ShuffleSiteValues& nextOut);

} // namespace zelvora
