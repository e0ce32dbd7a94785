// The sites table: one tab-separated row per site with its Fst(w), theta, share, theta
// components and counts, and the permutation test's thresholds, p-values and q-values when it ran.
#pragma once

#include <cstdio>

#include "fstats/fstats.hpp"
#include "base/run_data.hpp"
#include "permutation/permutation_summary.hpp"
#include "tables/table_row.hpp"

namespace zelvora {

// The permutation test's column names, in order: a row of any table that tests its items by
// the shuffles (sites, windows) carries them alike, so scripts and the plots read them alike.
void addPermutationColumnNames(TableRow& row);

// Row r's permutation fields under those names: its points, p-values, the q-values given,
// experimentwise p-values and the four experimentwise thresholds (NA while still at the maxima's
// start of -1).
void addPermutationFields(TableRow& row, const PermutationSummary& perm, const SiteValues& fstQ,
                          const SiteValues& thetaQ, int r);

// Everything the sites table shows, one slot per site; UNDEFINED where a value is not defined.
struct SitesTableValues {
    int nSites;
    Slots<int, MAX_SITES> sitePos;
    SiteContigs contigs;           // a run from VCF: a chrom column comes first
    SiteValues fstW;
    SiteValues theta;
    SiteValues fstWSharePct;       // the site's share of the overall Fst(w), in percent
    SiteValues thetaA;             // the site's variance components, summed over its alleles
    SiteValues thetaB;
    SiteValues thetaC;
    Slots<int, MAX_SITES> nScored; // over all populations (detail/site_counts.hpp)
    SiteValues missingFraction;
    SiteValues maf;
    bool permutationRan;           // only then are the permutation columns written
    PermutationSummary permutation;
    // Hudson's Fst per site (the pairs' mean), written last when given ([s]); empty otherwise.
    std::vector<double> hudsonNum;
    std::vector<double> hudsonDen;
};

// The sites table of this run: the run's sites, observed values and site summaries (the report
// pass's) and, when summary is given, what the permutation test found. A site without a
// polymorphic allele has nothing to measure or test: its Fst(w), theta, share, points and p-values
// are UNDEFINED, so that it stays out of the q-values' count and of column means.
void collectSitesTable(const RunData& run, const PermutationSummary* summary, SitesTableValues& values);

// Writes the header and one row per site; the q-values are worked out here from the
// p-values. False when a write fails.
bool writeSitesTable(std::FILE* file, const SitesTableValues& values);

// The same, its rows made on `threads` threads and written in site order: the same bytes.
bool writeSitesTable(std::FILE* file, const SitesTableValues& values, int threads);

} // namespace zelvora
