#include "permutation/shuffle_statistics.hpp"

#include <algorithm>
#include <cmath>

#include "base/allele_table.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

void fixSiteSizes(SiteCarriers& site, int nPop, int totalScored) {
    // As siteSizesOf and thetaAt compute them: N is a sum of whole numbers, exact in any order.
    const double r = static_cast<double>(nPop);
    SiteFactors& f = site.factors;
    f.N = static_cast<double>(totalScored);
    f.nbar = f.N / r;
    f.rn = r * f.nbar;
    f.s2Divisor = (r - 1) * f.nbar;
    f.s2Factor = (r - 1) / r;
    f.aInverse = 1 / (f.nbar - 1);
    f.bFactor = f.nbar / (f.nbar - 1);
    f.hbarFactor = 2 * f.nbar - 1;
    f.hbarDivisor = 4 * f.nbar;
}

// The table stays within the processor's caches: past this, the remaining sites divide.
constexpr std::size_t SHARE_TABLE_VALUES_MAX = 1 << 16;

void tabulateShares(PermutationTest& test, int largestMax) {
    int largest = 0;
    for (int p = 1; p <= test.input.nPop; ++p) largest = std::max(largest, test.input.sampleSize[static_cast<std::size_t>(p)]);
    test.shareOf.clear();
    if (largest > largestMax) return;
    // Sites differ only in their missing genotypes: few distinct totals, one row each.
    std::vector<int> rowOfTotal(static_cast<std::size_t>(test.input.planes.nIndividuals) + 1, -1);
    const std::size_t nSites = test.carriers.size();
    for (std::size_t s = 1; s < nSites; ++s) {
        SiteCarriers& site = test.carriers[s];
        if (site.alleles.count == 0) continue;
        const int total = static_cast<int>(site.factors.N);
        int& row = rowOfTotal[static_cast<std::size_t>(total)];
        if (row < 0 && test.shareOf.size() >= SHARE_TABLE_VALUES_MAX) continue; // divided, as without a table
        if (row < 0) {
            row = static_cast<int>(test.shareOf.size());
            for (int scored = 0; scored <= largest; ++scored)
                test.shareOf.push_back(static_cast<double>(scored) / site.factors.N);
        }
        site.shareRow = row;
    }
}

void planPair(SiteCarriers& site, int nPlanes) {
    site.pair = PairCarriers{};
    if (site.alleles.count != 2 || nPlanes < 2 || nPlanes > PAIR_PLANES_MAX) return;
    site.pair.nPlanes = nPlanes;
    for (int a = 0; a < 2; ++a)
        for (int c = 0; c < site.nTerms[a]; ++c) {
            const CarrierTerm& term = site.term[a][c];
            site.pair.copies[a][term.plane] = static_cast<std::int8_t>(term.copies);
            site.pair.heterozygote[a][term.plane] = static_cast<std::int8_t>(term.heterozygote);
        }
    if (nPlanes != 3) return;
    PairCarriers& pair = site.pair;
    int roles = 0;
    for (int q = 0; q < 3; ++q) {
        const auto is = [&](int copies0, int copies1, int het) {
            return pair.copies[0][q] == copies0 && pair.copies[1][q] == copies1 && pair.heterozygote[0][q] == het &&
                   pair.heterozygote[1][q] == het;
        };
        const std::int8_t plane = static_cast<std::int8_t>(q);
        if (is(2, 0, 0)) {
            pair.hom0Plane = plane;
            roles |= 1;
        } else if (is(0, 2, 0)) {
            pair.hom1Plane = plane;
            roles |= 2;
        } else if (is(1, 1, 1)) {
            pair.hetPlane = plane;
            roles |= 4;
        }
    }
    pair.snp = roles == 7;
}

namespace {

// The populations whose working values the pair kernel keeps on its own stack; more take the
// general path.
constexpr int PAIR_POPULATIONS_MAX = 64;

// One varying allele's share of the site's sums, as the general path adds it.
inline void addAlleleTerms(const SiteFactors& f, double aFactor, double pbar, double S2, double S3, int hetSum,
                           double& fstSum, double& sumA, double& sumB, double& sumC) {
    const double pq = pbar * (1 - pbar);
    fstSum += (S2 - pbar * pbar) / pq;
    const double s2 = S3 / f.s2Divisor;
    const double hbar = static_cast<double>(hetSum) / f.rn;
    const double X = pq - f.s2Factor * s2;
    sumA += aFactor * (s2 - (X - 0.25 * hbar) * f.aInverse);
    sumB += f.bFactor * (X - (f.hbarFactor * hbar) / f.hbarDivisor);
    sumC += 0.5 * hbar;
}

// The site's values from its sums over the m alleles that vary, as the general path ends.
inline void finishSite(int m, double fstSum, double sumA, double sumB, double sumC, ShuffleSiteValues& out) {
    if (m == 0) {
        out = {};
        return;
    }
    out.fst = fstSum / m;
    const bool finite = std::isfinite(sumA) && std::isfinite(sumB) && std::isfinite(sumC);
    out.theta = finite ? thetaOfSums(sumA, sumB, sumC) : UNDEFINED;
    out.sumA = sumA;
    out.sumB = sumB;
    out.sumC = sumC;
}

// Two doubles, one per allele: each operation on them is the IEEE operation on each lane, so a
// lane's result has the bits of the same scalar operation (products are never fused: the build
// forbids it for these as for scalars).
typedef double AllelePair __attribute__((vector_size(16)));

// A pair site's values from its two alleles' sums: addAlleleTerms for each allele that varies,
// both lanes at once where both do (nearly always), added in allele order.
inline void finishPair(const SiteFactors& f, double aFactor, AllelePair S1, AllelePair S2, AllelePair S3,
                       AllelePair pbar, int het0, int het1, ShuffleSiteValues& out) {
    const bool varies0 = S1[0] > 0.0 && S1[0] < f.N;
    const bool varies1 = S1[1] > 0.0 && S1[1] < f.N;
    double fstSum = 0.0, sumA = 0.0, sumB = 0.0, sumC = 0.0;
    if (varies0 && varies1) {
        const AllelePair hetSum = {static_cast<double>(het0), static_cast<double>(het1)};
        const AllelePair pq = pbar * (1 - pbar);
        const AllelePair fst = (S2 - pbar * pbar) / pq;
        const AllelePair s2 = S3 / f.s2Divisor;
        const AllelePair hbar = hetSum / f.rn;
        const AllelePair X = pq - f.s2Factor * s2;
        const AllelePair varA = aFactor * (s2 - (X - 0.25 * hbar) * f.aInverse);
        const AllelePair varB = f.bFactor * (X - (f.hbarFactor * hbar) / f.hbarDivisor);
        const AllelePair varC = 0.5 * hbar;
        fstSum = (fstSum + fst[0]) + fst[1];
        sumA = (sumA + varA[0]) + varA[1];
        sumB = (sumB + varB[0]) + varB[1];
        sumC = (sumC + varC[0]) + varC[1];
        finishSite(2, fstSum, sumA, sumB, sumC, out);
        return;
    }
    int m = 0;
    if (varies0) {
        ++m;
        addAlleleTerms(f, aFactor, pbar[0], S2[0], S3[0], het0, fstSum, sumA, sumB, sumC);
    }
    if (varies1) {
        ++m;
        addAlleleTerms(f, aFactor, pbar[1], S2[1], S3[1], het1, fstSum, sumA, sumB, sumC);
    }
    finishSite(m, fstSum, sumA, sumB, sumC, out);
}

// The general path's numbers for a site of two varying alleles in NQ planes, the alleles' sums
// and components side by side in the lanes of one vector. Every population takes part: one left
// unscored has weight, share and frequencies of +0, whose terms add +0 to sums that are never
// -0, so each sum keeps the bits of the general path's, which skips it.
template <int NQ, bool TABLE>
void pairSiteValues(const PermutationTest& test, const SiteCarriers& site, const int* counts, ShuffleSiteValues& out) {
    const SiteFactors& f = site.factors;
    const PairCarriers& pair = site.pair;
    const int nPop = test.input.nPop;
    const double* const table = test.frequencyOf.data();
    const int stride = test.frequencyStride;
    const double* const shares = site.shareRow >= 0 ? test.shareOf.data() + site.shareRow : nullptr;
    double ni[PAIR_POPULATIONS_MAX];
    AllelePair freq[PAIR_POPULATIONS_MAX];
    std::int64_t SS = 0;
    int het0 = 0, het1 = 0;
    AllelePair S1 = {0.0, 0.0}, S2 = {0.0, 0.0};
    for (int t = 0; t < nPop; ++t) {
        const int* const row = counts + (t + 1) * N_CODES;
        int scored = 0, copies0 = 0, copies1 = 0;
        for (int q = 0; q < NQ; ++q) {
            scored += row[q];
            copies0 += pair.copies[0][q] * row[q];
            copies1 += pair.copies[1][q] * row[q];
            het0 += pair.heterozygote[0][q] * row[q];
            het1 += pair.heterozygote[1][q] * row[q];
        }
        const std::int64_t scored64 = scored;
        SS += scored64 * scored64;
        const double weight = static_cast<double>(scored);
        const double share = shares != nullptr ? shares[scored] : weight / f.N;
        AllelePair frequency;
        if constexpr (TABLE) {
            frequency = AllelePair{table[scored * stride + copies0], table[scored * stride + copies1]};
        } else {
            frequency = AllelePair{alleleFrequency(copies0, scored), alleleFrequency(copies1, scored)};
        }
        ni[t] = weight;
        freq[t] = frequency;
        S1 += weight * frequency;
        S2 += share * (frequency * frequency);
    }
    const double r = static_cast<double>(nPop);
    const double nc = (f.N - static_cast<double>(SS) / f.rn) / (r - 1);
    const double aFactor = f.nbar / nc;
    // Worked out for both alleles, whether or not they vary here: pbar is finite either way, and
    // an allele fixed in this shuffle's scored copies adds nothing below.
    const AllelePair pbar = S1 / f.rn;
    AllelePair S3 = {0.0, 0.0};
    for (int t = 0; t < nPop; ++t) {
        const AllelePair deviation = freq[t] - pbar;
        S3 += ni[t] * (deviation * deviation);
    }
    finishPair(f, aFactor, S1, S2, S3, pbar, het0, het1, out);
}

// pairSiteValues of K SNP sites (the two homozygotes and the heterozygote, read by their planes
// without weights) with tabulated frequencies, each step of the K sites side by side: their
// chains of sums and divisions are independent, so they overlap.
template <int K>
void snpSitesValues(const PermutationTest& test, const SiteCarriers* const* sites, const int* const* counts,
                    ShuffleSiteValues* out) {
    const int nPop = test.input.nPop;
    const double* const table = test.frequencyOf.data();
    const int stride = test.frequencyStride;
    const double* shares[K];
    double ni[K][PAIR_POPULATIONS_MAX];
    AllelePair freq[K][PAIR_POPULATIONS_MAX];
    std::int64_t SS[K];
    int het[K];
    AllelePair S1[K], S2[K];
    for (int k = 0; k < K; ++k) {
        shares[k] = sites[k]->shareRow >= 0 ? test.shareOf.data() + sites[k]->shareRow : nullptr;
        SS[k] = 0;
        het[k] = 0;
        S1[k] = AllelePair{0.0, 0.0};
        S2[k] = AllelePair{0.0, 0.0};
    }
    for (int t = 0; t < nPop; ++t) {
        for (int k = 0; k < K; ++k) {
            const PairCarriers& pair = sites[k]->pair;
            const int* const row = counts[k] + (t + 1) * N_CODES;
            const int heterozygotes = row[pair.hetPlane];
            const int scored = row[0] + row[1] + row[2];
            const int copies0 = 2 * row[pair.hom0Plane] + heterozygotes;
            const int copies1 = 2 * row[pair.hom1Plane] + heterozygotes;
            het[k] += heterozygotes;
            const std::int64_t scored64 = scored;
            SS[k] += scored64 * scored64;
            const double weight = static_cast<double>(scored);
            const double share = shares[k] != nullptr ? shares[k][scored] : weight / sites[k]->factors.N;
            const AllelePair frequency = {table[scored * stride + copies0], table[scored * stride + copies1]};
            ni[k][t] = weight;
            freq[k][t] = frequency;
            S1[k] += weight * frequency;
            S2[k] += share * (frequency * frequency);
        }
    }
    const double r = static_cast<double>(nPop);
    AllelePair pbar[K], S3[K];
    double aFactor[K];
    for (int k = 0; k < K; ++k) {
        const SiteFactors& f = sites[k]->factors;
        const double nc = (f.N - static_cast<double>(SS[k]) / f.rn) / (r - 1);
        aFactor[k] = f.nbar / nc;
        pbar[k] = S1[k] / f.rn;
        S3[k] = AllelePair{0.0, 0.0};
    }
    for (int t = 0; t < nPop; ++t)
        for (int k = 0; k < K; ++k) {
            const AllelePair deviation = freq[k][t] - pbar[k];
            S3[k] += ni[k][t] * (deviation * deviation);
        }
    for (int k = 0; k < K; ++k)
        finishPair(sites[k]->factors, aFactor[k], S1[k], S2[k], S3[k], pbar[k], het[k], het[k], out[k]);
}

} // namespace

void fusedSiteValues(const PermutationTest& test, int s, const int* counts, ShuffleWorker& w,
                     ShuffleSiteValues& out) {
    const SiteCarriers& site = test.carriers[static_cast<std::size_t>(s)];
    const int nAlleles = site.alleles.count;
    if (nAlleles == 0) {
        out = {}; // no allele varies: no statistic, the value every shuffle stores
        return;
    }
    if (site.pair.nPlanes != 0 && test.input.nPop <= PAIR_POPULATIONS_MAX) {
        const bool table = !test.frequencyOf.empty();
        if (site.pair.snp && table) {
            const SiteCarriers* const sites[1] = {&site};
            snpSitesValues<1>(test, sites, &counts, &out);
        } else if (site.pair.nPlanes == 3) {
            table ? pairSiteValues<3, true>(test, site, counts, out) : pairSiteValues<3, false>(test, site, counts, out);
        } else {
            table ? pairSiteValues<2, true>(test, site, counts, out) : pairSiteValues<2, false>(test, site, counts, out);
        }
        return;
    }
    const SiteFactors& f = site.factors;
    const int nPop = test.input.nPop;
    const int nPlanes = planesAt(test.input.planes, s);
    const double* const table = test.frequencyOf.empty() ? nullptr : test.frequencyOf.data();
    const int stride = test.frequencyStride;
    const double* const shares = site.shareRow >= 0 ? test.shareOf.data() + site.shareRow : nullptr;
    double* const ni = w.site.ni.data();
    double* const share = w.site.share.data();
    std::int64_t SS = 0;
    int nScoredPops = 0;
    // First each scored population's weights, frequencies and heterozygotes; then per allele its
    // sums over them, so that every sum runs in a register, in population order.
    for (int p = 1; p <= nPop; ++p) {
        const int* const row = counts + p * N_CODES;
        int scored = 0;
        for (int q = 0; q < nPlanes; ++q) scored += row[q];
        if (scored == 0) continue; // no weight, as in the site formulas
        const std::int64_t scored64 = scored;
        SS += scored64 * scored64;
        const int t = nScoredPops++;
        const double weight = static_cast<double>(scored);
        ni[t] = weight;
        share[t] = shares != nullptr ? shares[scored] : weight / f.N;
        for (int a = 0; a < nAlleles; ++a) {
            std::int64_t copies = 0;
            int heterozygotes = 0;
            for (int c = 0; c < site.nTerms[a]; ++c) {
                const CarrierTerm& term = site.term[a][c];
                copies += term.copies * static_cast<std::int64_t>(row[term.plane]);
                heterozygotes += term.heterozygote * row[term.plane];
            }
            w.freq[a][static_cast<std::size_t>(t)] =
                table != nullptr ? table[scored * stride + copies] : alleleFrequency(copies, scored);
            w.het[a][static_cast<std::size_t>(t)] = heterozygotes;
        }
    }
    // The sizes the shuffle changes: the sum of squares (whole numbers, exact) and nc.
    const double r = static_cast<double>(nPop);
    const double nc = (f.N - static_cast<double>(SS) / f.rn) / (r - 1);
    const double aFactor = f.nbar / nc;
    int m = 0;
    double fstSum = 0.0, sumA = 0.0, sumB = 0.0, sumC = 0.0;
    for (int a = 0; a < nAlleles; ++a) {
        const double* const freq = w.freq[a].data();
        const int* const het = w.het[a].data();
        double S1 = 0.0, S2 = 0.0;
        int hetSum = 0; // whole numbers: the same as their sum in doubles
        for (int t = 0; t < nScoredPops; ++t) {
            S1 += ni[t] * freq[t];
            S2 += share[t] * (freq[t] * freq[t]);
            hetSum += het[t];
        }
        // Fixed in this shuffle's scored copies: no components, adds nothing to any sum.
        if (!(S1 > 0.0 && S1 < f.N)) continue;
        ++m;
        const double pbar = S1 / f.rn;
        double S3 = 0.0;
        for (int t = 0; t < nScoredPops; ++t) {
            const double deviation = freq[t] - pbar;
            S3 += ni[t] * (deviation * deviation);
        }
        addAlleleTerms(f, aFactor, pbar, S2, S3, hetSum, fstSum, sumA, sumB, sumC);
    }
    finishSite(m, fstSum, sumA, sumB, sumC, out);
}

void fusedSiteValuesOfTwo(const PermutationTest& test, int s, const int* counts, const int* nextCounts,
                          ShuffleWorker& worker, ShuffleSiteValues& out, ShuffleSiteValues& nextOut) {
    const SiteCarriers* const sites[2] = {&test.carriers[static_cast<std::size_t>(s)],
                                          &test.carriers[static_cast<std::size_t>(s) + 1]};
    const bool together = sites[0]->pair.snp && sites[1]->pair.snp && !test.frequencyOf.empty() &&
                          test.input.nPop <= PAIR_POPULATIONS_MAX;
    if (!together) {
        fusedSiteValues(test, s, counts, worker, out);
        fusedSiteValues(test, s + 1, nextCounts, worker, nextOut);
        return;
    }
    const int* const both[2] = {counts, nextCounts};
    ShuffleSiteValues values[2];
    snpSitesValues<2>(test, sites, both, values);
    out = values[0];
    nextOut = values[1];
}

} // namespace zelvora
