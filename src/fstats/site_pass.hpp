// A run's sites one at a time: each site's tally, frequencies and statistics worked out from its
// genotypes in a thread's own room and let go, so that no table of every site and population is
// ever held; what the report, the tables and the permutation test need of a site afterwards is
// kept in the run's tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "fstats/fstats.hpp"
#include "base/allele_table.hpp"
#include "base/run_data.hpp"

namespace zelvora {

// One site in the shape the site formulas read (populations 1..nPop), with the pooled counts the
// sites table shows.
struct SiteData {
    int nPop = 0;
    std::vector<double> freq[N_ALLELES + 1]; // [k][p]
    std::vector<int> het[N_ALLELES + 1];     // [k][p]
    std::vector<int> nScored;                // [p]
    std::int64_t individuals = 0;            // over all populations
    std::int64_t scored = 0;
    std::int64_t copies[N_ALLELES + 1] = {}; // [k]: scored gene copies over all populations
    SiteView view{};
    SiteScratch scratch;
};

// Room for a site of nPop populations; one per thread.
void sizeSiteData(SiteData& data, int nPop);

// A site's data built up population by population: started, then each population's counts by
// code (codeCounts[1..N_CODES]) and its individuals without a genotype there, as the allele
// table makes its frequencies and heterozygote counts.
void startSiteData(SiteData& data);
void addPopulationCounts(SiteData& data, int p, const int* codeCounts, int sampleSize, int missing);

// Where a stage has each site's data from: fills `data` with site s on thread t (0..threads - 1),
// from whatever the run holds at that point (its genotypes, or what stands in for them).
using SiteSource = std::function<void(int t, int s, SiteData& data)>;

// The run's genotypes as a source.
SiteSource genotypeSource(const RunData& tables);

// Site s from the genotypes held: each population's run of individuals tallied, as a record's
// characters are (a missing mark or an unknown character leaves the individual unscored there).
void siteDataOfGenotypes(const SiteGenotypes& genotypes, const PopulationList& populations, int s, SiteData& data);

// Site s of an allele table (a data set built in memory, for the tests and benchmarks).
void siteDataOfTable(const AlleleTable& alleles, const PopulationList& populations, int s, SiteData& data);

// What one site's formulas give: the per-allele values, m (its polymorphic alleles), its Fst(w)
// and theta, and the sums of theta's components (finite: they count in the totals).
struct SiteOutcome {
    SiteAlleleValues values;
    int m;
    double fstW;
    double sumA;
    double sumB;
    double sumC;
    double theta;
    bool finite;
};

// Both stages of one site; in report mode the probabilities too.
void analyseSite(SiteData& data, bool reportMode, SiteOutcome& outcome);

// The report pass over a run's genotypes, on `threads` threads: tables.observed and
// tables.summaries filled, the F-statistics report printed to outFile in site order, the totals
// summed in site order, so that every byte is the same for every number of threads. Throws
// std::bad_alloc when the report's text cannot be held on its way.
void reportPassOverRun(RunData& tables, std::FILE* outFile, int threads);

// The same over the sites of any source (a gathered split run's counts, say): source(t, s, data)
// is called on threads t = 0..threads - 1.
void reportPassOverSource(RunData& tables, const SiteSource& source, std::FILE* outFile, int threads);

// The report pass without its report: tables.observed and tables.summaries filled from `source`
// on `threads` threads (the same values for every number of threads), nothing printed. A part of
// a split run needs no more: the gather makes the report.
void silentPassOverSource(RunData& tables, const SiteSource& source, int threads);

} // namespace zelvora
