// The frequencies and statistics of a site from a shuffle's counts (the plain path the fused
// kernel is tested against), and what the test decides once per site before its shuffles.
#pragma once

#include "fstats/fstats.hpp"
#include "permutation/permutation_engine.hpp"

namespace zelvora {

// The frequencies of populations of at most this many individuals are looked up, not divided:
// the table then stays within the processor's caches.
inline constexpr int FREQUENCY_TABLE_SCORED_MAX = 200;

// Zeroes what the site formulas read and write for the alleles listed; the others stay zero.
void clearAlleles(SiteAlleleValues& values, const AlleleList& alleles);

// The statistics of one site from the frequencies and heterozygote counts in the worker; `values`
// holds zero for every allele not listed.
void valuesFromFrequencies(int nPop, const AlleleList& alleles, ShuffleWorker& w, SiteAlleleValues& values,
                           bool& anyVaries, ShuffleSiteValues& out);

// The table of frequencies looked up by the shuffles (none past FREQUENCY_TABLE_SCORED_MAX).
void tabulateFrequencies(PermutationTest& test);

// A site's frequencies and heterozygotes from its planes and carriers alone: the path of every
// shuffle.
void frequenciesFromPlanes(const PermutationTest& test, int nPlanes, const SiteCarriers& site, const int* counts,
                           ShuffleWorker& w);

// The alleles that vary at each site, decided on the data as read and the same in every shuffle
// (a shuffle moves gene copies between populations, never changes their total), and the planes
// their carriers stand in.
void findCarriers(PermutationTest& test);

} // namespace zelvora
