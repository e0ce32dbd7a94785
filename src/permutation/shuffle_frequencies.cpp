// The frequencies and statistics of a site from a shuffle's counts, and the alleles and planes
// each site's shuffles count, decided once for the test.
#include "permutation/detail/shuffle_frequencies.hpp"

#include <algorithm>
#include <cstdint>

#include "base/allele_table.hpp"
#include "base/genotype_codes.hpp"
#include "permutation/shuffle_statistics.hpp"

namespace zelvora {

namespace {

// The frequencies from counts by genotype code, every allele: the plain path, taken once per site.
void frequenciesFromCodes(int nPop, const int* codeCounts, ShuffleWorker& w) {
    for (int p = 1; p <= nPop; ++p) {
        int scored = 0;
        for (int c = 1; c <= N_CODES; ++c) scored += codeCounts[p * CODE_SLOTS + c];
        w.nScored[static_cast<std::size_t>(p)] = scored;
        for (int k = 1; k <= N_ALLELES; ++k) {
            std::int64_t copies = 0;
            int heterozygotes = 0;
            alleleCounts(codeCounts + p * CODE_SLOTS, k, copies, heterozygotes);
            w.freq[k][static_cast<std::size_t>(p)] = alleleFrequency(copies, scored);
            w.het[k][static_cast<std::size_t>(p)] = heterozygotes;
        }
    }
}

} // namespace

// Zeroes what the site formulas read and write for the alleles listed; the others stay zero.
void clearAlleles(SiteAlleleValues& values, const AlleleList& alleles) {
    for (int a = 0; a < alleles.count; ++a) {
        const int k = alleles.allele[a];
        values.pbar[k] = values.fstAllele[k] = values.chiSq[k] = values.prob[k] = values.hetSum[k] = 0.0;
        values.varA[k] = values.varB[k] = values.varC[k] = values.thetaAllele[k] = 0.0;
        values.polymorphic[k] = false;
    }
    values.df = 0.0;
}

// The statistics of one site from the frequencies and heterozygote counts in the worker; `values`
// holds zero for every allele not listed.
void valuesFromFrequencies(int nPop, const AlleleList& alleles, ShuffleWorker& w, SiteAlleleValues& values,
                           bool& anyVaries, ShuffleSiteValues& out) {
    SiteView view{};
    view.nPop = nPop;
    view.nScored = w.nScored.data();
    for (int k = 1; k <= N_ALLELES; ++k) {
        view.freq[k] = w.freq[k].data();
        view.het[k] = w.het[k].data();
    }
    const SiteSizes sizes = siteSizesOf(w.nScored.data(), nPop);
    clearAlleles(values, alleles);
    double fstW = 0.0;
    const int m = differentiateAt(view, sizes, alleles, false, w.site, values, fstW);
    double sumA = 0.0, sumB = 0.0, sumC = 0.0, siteTheta = 0.0;
    thetaAt(view, sizes, alleles, values, sumA, sumB, sumC, siteTheta);
    anyVaries = m > 0;
    // A site where no allele varies keeps 0 for both, as every shuffle gives it.
    out = {};
    if (m > 0) out = {fstW, siteTheta, sumA, sumB, sumC};
}

void tabulateFrequencies(PermutationTest& test) {
    int largest = 0;
    for (int p = 1; p <= test.input.nPop; ++p)
        largest = std::max(largest, test.input.sampleSize[static_cast<std::size_t>(p)]);
    test.frequencyOf.clear();
    test.frequencyStride = 0;
    if (largest > FREQUENCY_TABLE_SCORED_MAX) return;
    test.frequencyStride = 2 * largest + 1;
    test.frequencyOf.assign(static_cast<std::size_t>(largest + 1) * static_cast<std::size_t>(test.frequencyStride),
                            0.0);
    for (int scored = 0; scored <= largest; ++scored)
        for (int copies = 0; copies <= 2 * scored; ++copies)
            test.frequencyOf[static_cast<std::size_t>(scored * test.frequencyStride + copies)] =
                alleleFrequency(copies, scored);
}

// The same integers from the site's planes and carriers alone, on the plain path the fused kernel
// is tested against: a deliberate kernel variant, for fusedSiteValues (shuffle_statistics.cpp)
// tallies each allele's copies from the carriers' terms in the same way inside its one pass.
void frequenciesFromPlanes(const PermutationTest& test, int nPlanes, const SiteCarriers& site, const int* counts,
                           ShuffleWorker& w) {
    const int nPop = test.input.nPop;
    const double* const table = test.frequencyOf.empty() ? nullptr : test.frequencyOf.data();
    for (int p = 1; p <= nPop; ++p) {
        const int* const row = counts + p * N_CODES;
        int scored = 0;
        for (int q = 0; q < nPlanes; ++q) scored += row[q];
        w.nScored[static_cast<std::size_t>(p)] = scored;
        for (int a = 0; a < site.alleles.count; ++a) {
            const int k = site.alleles.allele[a];
            std::int64_t copies = 0;
            int heterozygotes = 0;
            for (int t = 0; t < site.nTerms[a]; ++t) {
                const CarrierTerm& term = site.term[a][t];
                copies += term.copies * static_cast<std::int64_t>(row[term.plane]);
                heterozygotes += term.heterozygote * row[term.plane];
            }
            w.freq[k][static_cast<std::size_t>(p)] =
                table != nullptr ? table[scored * test.frequencyStride + copies] : alleleFrequency(copies, scored);
            w.het[k][static_cast<std::size_t>(p)] = heterozygotes;
        }
    }
}

// The alleles that vary at each site, decided on the data as read and the same in every shuffle
// (a shuffle moves gene copies between populations, never changes their total), and the planes
// their carriers stand in.
void findCarriers(PermutationTest& test) {
    const GenotypePlanes& planes = test.input.planes;
    const int nSites = planes.nSites;
    const int nPop = test.input.nPop;
    ShuffleWorker worker;
    sizeWorker(worker, nPop, planes.nWords);
    test.carriers.assign(static_cast<std::size_t>(nSites) + 1, SiteCarriers{});
    // The data's own populations as masks: the kernel counts what the plain count counts.
    buildPopulationMasks(planes, test.input.labelOf.data(), nPop, worker.mask);
    for (int s = 1; s <= nSites; ++s) {
        tallySite(planes, s, worker.mask.data(), nPop, worker.counts.data());
        const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
        const int nPlanes = planesAt(planes, s);
        std::fill(worker.codeCounts.begin(), worker.codeCounts.end(), 0);
        for (int p = 1; p <= nPop; ++p)
            for (int q = 0; q < nPlanes; ++q)
                worker.codeCounts[static_cast<std::size_t>(p * CODE_SLOTS +
                                                           planes.planeCode[first + static_cast<std::size_t>(q)])] =
                    worker.counts[static_cast<std::size_t>(p * N_CODES + q)];
        frequenciesFromCodes(nPop, worker.codeCounts.data(), worker);
        bool anyVaries = false;
        SiteAlleleValues values{};
        ShuffleSiteValues observed;
        valuesFromFrequencies(nPop, ALL_ALLELES, worker, values, anyVaries, observed);
        SiteCarriers& site = test.carriers[static_cast<std::size_t>(s)];
        int totalScored = 0;
        for (int q = 0; q < nPlanes; ++q) totalScored += planes.planeTotal[first + static_cast<std::size_t>(q)];
        fixSiteSizes(site, nPop, totalScored);
        for (int k = 1; k <= N_ALLELES; ++k) {
            if (!values.polymorphic[k]) continue;
            const int a = site.alleles.count++;
            site.alleles.allele[a] = k;
            site.nTerms[a] = 0;
            for (int q = 0; q < nPlanes; ++q) {
                const int c = planes.planeCode[first + static_cast<std::size_t>(q)];
                if (ALLELE_COPIES[c][k] == 0) continue;
                site.term[a][site.nTerms[a]++] = {static_cast<std::uint8_t>(q),
                                                  static_cast<std::uint8_t>(ALLELE_COPIES[c][k]),
                                                  static_cast<std::uint8_t>(HETEROZYGOTE_FOR[c][k])};
            }
        }
        planPair(site, nPlanes);
    }
}

} // namespace zelvora
