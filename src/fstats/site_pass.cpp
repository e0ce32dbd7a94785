/*
 * Works a run's sites out one by one on several threads, from any source that can fill a SiteData.
 * A first sweep stores the observed values and summaries, whose totals are then summed in site
 * order; the report pass makes a second sweep to print the sites, as its site lines need the
 * overall total. Threads share no SiteData and write to separate site slots. The silent pass stops
 * after the first sweep.
 */
#include "fstats/site_pass.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "fstats/missing_balance.hpp"
#include "fstats/uncorrected_components.hpp"
#include "base/site_blocks.hpp"
#include "base/genotype_codes.hpp"

namespace zelvora {

// The view holds raw pointers into this object's vectors. Resizing a vector, or copying the whole
// object, would leave a view that points at the wrong storage, so rooms are created first and
// sized in place.
void sizeSiteData(SiteData& data, int nPop) {
    const std::size_t slots = static_cast<std::size_t>(nPop) + 1;
    data.nPop = nPop;
    data.view.nPop = nPop;
    for (int k = 0; k <= N_ALLELES; ++k) {
        data.freq[k].assign(slots, 0.0);
        data.het[k].assign(slots, 0);
        data.view.freq[k] = data.freq[k].data();
        data.view.het[k] = data.het[k].data();
    }
    data.nScored.assign(slots, 0);
    data.view.nScored = data.nScored.data();
    sizeSiteScratch(data.scratch, nPop);
}

// Call once per population after startSiteData: the slots for p are overwritten, but the pooled
// individuals, scored and copies are added to.
void addPopulationCounts(SiteData& data, int p, const int* codeCounts, int sampleSize, int missing) {
    // With 20 individuals and 3 missing, 17 are scored, and frequencies are taken over those 17.
    const int scoredHere = sampleSize - missing;
    data.nScored[static_cast<std::size_t>(p)] = scoredHere;
    data.individuals += sampleSize;
    data.scored += scoredHere;
    for (int k = 1; k <= N_ALLELES; ++k) {
        std::int64_t copies = 0;
        int heterozygotes = 0;
        alleleCounts(codeCounts, k, copies, heterozygotes);
        data.freq[k][static_cast<std::size_t>(p)] = alleleFrequency(copies, scoredHere);
        data.het[k][static_cast<std::size_t>(p)] = heterozygotes;
        data.copies[k] += copies;
    }
}

// Clears only the pooled counts. The per-population slots keep the last site's values until they
// are overwritten, so a source must fill populations 1 to nPop.
void startSiteData(SiteData& data) {
    data.individuals = 0;
    data.scored = 0;
    for (std::int64_t& copies : data.copies) copies = 0;
}

SiteSource genotypeSource(const RunData& tables) {
    // The lambda holds a reference, so tables must outlive the source. The thread number is
    // ignored, as the genotypes are only read.
    return [&tables](int, int s, SiteData& data) { siteDataOfGenotypes(tables.genotypes, tables.populations, s, data); };
}

void siteDataOfGenotypes(const SiteGenotypes& genotypes, const PopulationList& populations, int s, SiteData& data) {
    startSiteData(data);
    const char* genotype = siteCharacters(genotypes, s);
    for (int p = 1; p <= populations.nPop; ++p) {
        // Made afresh for each population, so no tally carries over to the next one.
        std::array<int, MISSING_MARK + 1> counts{}; // [c]; the unknown characters in slot 0
        const int sampleSize = populations.sampleSize[p];
        for (int n = 0; n < sampleSize; ++n) ++counts[classifyGenotypeChar(genotype[n])];
        // Populations lie one after another in the site's characters, so the pointer steps over
        // one sample to reach the next. The order and sizes must match sampleSize.
        genotype += sampleSize;
        // Ten individuals with one missing mark and one unknown character leave eight scored.
        addPopulationCounts(data, p, counts.data(), sampleSize, counts[MISSING_MARK] + counts[UNKNOWN_CHAR]);
    }
}

// Copies the table's finished frequencies and counts instead of tallying characters. The pooled
// copies stay at zero; analyseSite does not read them.
void siteDataOfTable(const AlleleTable& alleles, const PopulationList& populations, int s, SiteData& data) {
    startSiteData(data);
    for (int p = 1; p <= populations.nPop; ++p) {
        const std::size_t slot = static_cast<std::size_t>(p);
        const int scoredHere = alleles.nScored[p][s];
        data.nScored[slot] = scoredHere;
        data.individuals += populations.sampleSize[p];
        data.scored += scoredHere;
        for (int k = 1; k <= N_ALLELES; ++k) {
            data.freq[k][slot] = alleles.freq[k][p][s];
            data.het[k][slot] = alleles.het[k][p][s];
        }
    }
}

void analyseSite(SiteData& data, bool reportMode, SiteOutcome& outcome) {
    const SiteSizes sizes = siteSizesOf(data.nScored.data(), data.nPop);
    // The outcome is reused from site to site, and thetaAt skips alleles that are not polymorphic
    // yet sums the components of all of them. Without this reset, an earlier site's components
    // would enter the sums.
    outcome.values = SiteAlleleValues{};
    outcome.fstW = 0.0;
    // Must run before thetaAt, which reads the polymorphic flags, mean frequencies and
    // heterozygote sums from outcome.values.
    outcome.m = differentiateAt(data.view, sizes, ALL_ALLELES, reportMode, data.scratch, outcome.values, outcome.fstW);
    outcome.finite = thetaAt(data.view, sizes, ALL_ALLELES, outcome.values, outcome.sumA, outcome.sumB, outcome.sumC,
                             outcome.theta);
}

namespace {

// The first sweep: each site's observed values and summary, the totals left to be summed.
void summariseSites(RunData& tables, const SiteSource& source, int threads) {
    const int nPop = tables.populations.nPop;
    std::vector<SiteData> room(static_cast<std::size_t>(threads));
    for (SiteData& data : room) sizeSiteData(data, nPop);
    ObservedValues& observed = tables.observed;
    SiteSummaries& summaries = tables.summaries;
    // Whole numbers, summed per thread and then in thread order: the same for every --threads.
    const std::size_t slots = static_cast<std::size_t>(nPop) + 1;
    // One row per thread, so the counts need no lock; the rows are joined once the blocks are
    // done.
    std::vector<std::vector<std::int64_t>> scored(static_cast<std::size_t>(threads), std::vector<std::int64_t>(slots, 0));
    forEachSiteBlock(threads, tables.sites.nSites, [&](int t, int first, int last) {
        SiteData& data = room[static_cast<std::size_t>(t)];
        std::vector<std::int64_t>& scoredHere = scored[static_cast<std::size_t>(t)];
        SiteOutcome outcome;
        for (int s = first; s <= last; ++s) {
            source(t, s, data);
            // Report mode is off because this sweep stores no probabilities.
            analyseSite(data, false, outcome);
            // A site without a polymorphic allele stores 0 rather than an undefined value, so that
            // it can be added to the total without a test.
            observed.obsFst[s] = outcome.m > 0 ? outcome.fstW : 0.0;
            observed.obsTheta[s] = outcome.m > 0 ? outcome.theta : 0.0;
            bool varies = false;
            for (int k = 1; k <= N_ALLELES; ++k) varies = varies || outcome.values.polymorphic[k];
            summaries.varies[s] = varies ? 1 : 0;
            // Stored even when not finite; later readers test the components themselves before
            // they sum them.
            summaries.thetaA[s] = outcome.sumA;
            summaries.thetaB[s] = outcome.sumB;
            summaries.thetaC[s] = outcome.sumC;
            const SiteCounts counts = siteCountsOf(data.individuals, data.scored, data.copies);
            summaries.nScored[s] = counts.nScored;
            summaries.missingFraction[s] = counts.missingFraction;
            summaries.maf[s] = counts.maf;
            for (std::size_t p = 1; p < slots; ++p) scoredHere[p] += data.nScored[p];
            const UncorrectedComponents uncorrected = uncorrectedComponentsOf(data);
            summaries.expectedHet[s] = uncorrected.he;
            summaries.uncorrectedT1[s] = uncorrected.t1;
            summaries.uncorrectedT2[s] = uncorrected.t2;
            summaries.uncorrectedCase[s] = static_cast<std::uint8_t>(uncorrected.why);
        }
    });
    summaries.scoredByPopulation.assign(slots, 0);
    for (const std::vector<std::int64_t>& part : scored)
        for (std::size_t p = 1; p < slots; ++p) summaries.scoredByPopulation[p] += part[p];
}

// In site order, as one pass adds them: a site without a polymorphic allele adds its Fst(w) of 0.
FStatTotals totalsInSiteOrder(const RunData& tables) {
    FStatTotals totals{};
    const SiteSummaries& summaries = tables.summaries;
    for (int s = 1; s <= tables.sites.nSites; ++s) {
        totals.totalFst += tables.observed.obsFst[s];
        if (std::isfinite(summaries.thetaA[s]) && std::isfinite(summaries.thetaB[s]) &&
            std::isfinite(summaries.thetaC[s])) {
            totals.totalA += summaries.thetaA[s];
            totals.totalB += summaries.thetaB[s];
            totals.totalC += summaries.thetaC[s];
        }
    }
    return totals;
}

} // namespace

// The tables are sized before the threads start, since the sweep writes by index and must not meet
// a vector being resized. Only the Fst(w) total is stored; the components stay per site in the
// summaries.
void silentPassOverSource(RunData& tables, const SiteSource& source, int threads) {
    const int nSites = tables.sites.nSites;
    threads = std::max(1, std::min(threads, (nSites + SITE_BLOCK - 1) / SITE_BLOCK));
    sizeObservedValues(tables.observed, nSites);
    sizeSiteSummaries(tables.summaries, nSites);
    summariseSites(tables, source, threads);
    tables.summaries.totalFst = totalsInSiteOrder(tables).totalFst;
}

void reportPassOverRun(RunData& tables, std::FILE* outFile, int threads) {
    reportPassOverSource(tables, genotypeSource(tables), outFile, threads);
}

// The source is called twice for a site, once in each sweep, and has to give the same data both
// times, or the printed lines would not match the stored values and totals.
void reportPassOverSource(RunData& tables, const SiteSource& source, std::FILE* outFile, int threads) {
    const int nSites = tables.sites.nSites;
    // A site's block: its lines, an allele's with a frequency per population (two alleles at most sites).
    const std::size_t siteBytes = 200 + 2 * (60 + 8 * static_cast<std::size_t>(tables.populations.nPop));
    const int blockSites = printedBlockSites(siteBytes);
    // No more threads (each with its room) than blocks of sites to share out.
    threads = std::max(1, std::min(threads, (nSites + blockSites - 1) / blockSites));
    sizeObservedValues(tables.observed, nSites);
    sizeSiteSummaries(tables.summaries, nSites);
    summariseSites(tables, source, threads);
    // Needed before any site is printed, as writeReportSite takes the overall Fst(w).
    const FStatTotals totals = totalsInSiteOrder(tables);
    tables.summaries.totalFst = totals.totalFst;
    writeReportHeader(outFile, tables.sites, tables.populations);
    // The second sweep works each site out again, its probabilities too, and prints it against the
    // overall Fst(w) the first one found.
    std::vector<SiteData> room(static_cast<std::size_t>(threads));
    for (SiteData& data : room) sizeSiteData(data, tables.populations.nPop);
    const bool printed = printSitesInOrder(threads, nSites, blockSites, outFile,
                                           [&](int t, int first, int last, std::FILE* out) {
        SiteData& data = room[static_cast<std::size_t>(t)];
        SiteOutcome outcome;
        for (int s = first; s <= last; ++s) {
            source(t, s, data);
            analyseSite(data, true, outcome);
            // Writes to the stream given for this block, not to outFile; writing straight to
            // outFile would mix the lines of different threads.
            writeReportSite(out, tables.sites, s, outcome.values, data.view, totals.totalFst, tables.observed.obsFst[s],
                            tables.observed.obsTheta[s]);
        }
    });
    // The header is already written by now, so a caller that catches this is left with an
    // incomplete report.
    if (!printed) throw std::bad_alloc();
    writeReportAverages(outFile, nSites, totals);
    writeMissingBalanceLine(outFile, missingBalanceOf(tables.populations, tables.summaries.scoredByPopulation, nSites),
                            tables.populations);
}

} // namespace zelvora
