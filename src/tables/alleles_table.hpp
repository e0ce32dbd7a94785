// The alleles table: one tab-separated row per site and allele present, with
// the allele's statistics and its frequency in every population.
#pragma once

#include <cstdio>

#include "fstats/fstats.hpp"
#include "fstats/site_pass.hpp"
#include "base/run_data.hpp"

namespace zelvora {

// Writes the header and the rows of sites 1..nSites, in the order of the report: an allele
// is present at a site when its pooled frequency is above 0. The statistics come from the
// report-mode pass (stats), the frequencies and scored counts from its allele table.
// A run from VCF (contigs given and not empty) starts each row with its chrom.
// False when a write fails.
bool writeAllelesTable(std::FILE* file, int nSites, const Slots<int, MAX_SITES>& sitePos, int nPop,
                       const PopNames& popName, const AlleleTable& alleles, const SiteAlleleStats& stats,
                       const SiteContigs* contigs = nullptr);

// The same table of a run, each site's values worked out again from its data (from `source`, on
// `threads` threads) and its rows written in site order: the same bytes for every number of threads.
bool writeAllelesTableOfRun(std::FILE* file, const RunData& run, const SiteSource& source, int threads);

} // namespace zelvora
