// What the permutation loop computes per shuffle (the allele table and the silent
// F-statistics) against the plain formulas, written out once more in their first, unhurried
// form: every value must come out bit for bit the same, on random tallies of every shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "fstats/fstats.hpp"
#include "base/allele_table.hpp"
#include "base/genotype_codes.hpp"
#include "base/run_data.hpp"
#include "numeric/undefined_value.hpp"

namespace {

using namespace zelvora;

// Each code's copies added to the frequency one code at a time, then divided.
void referenceAlleleTable(const GenotypeTally& tally, int nPop, const PopInts& sampleSize, int nSites,
                          AlleleTable& table) {
    for (int s = 1; s <= nSites; ++s) {
        for (int p = 1; p <= nPop; ++p) {
            for (int c = 1; c <= N_CODES; ++c)
                for (int k = 1; k <= N_ALLELES; ++k)
                    if (ALLELE_COPIES[c][k] != 0)
                        table.freq[k][p][s] += static_cast<double>(ALLELE_COPIES[c][k] * tally.count[p][s][c]);
            table.nScored[p][s] = sampleSize[p] - tally.missing[p][s];
            int geneCopies = 2 * table.nScored[p][s];
            if (geneCopies != 0)
                for (int k = 1; k <= N_ALLELES; ++k) table.freq[k][p][s] /= static_cast<double>(geneCopies);
            for (int c = 1; c <= N_CODES; ++c)
                for (int k = 1; k <= N_ALLELES; ++k) table.het[k][p][s] += HETEROZYGOTE_FOR[c][k] * tally.count[p][s][c];
        }
    }
}

struct SiteReference {
    int m = 0;
    double fstW = 0.0;
    double theta = 0.0;
    bool finite = false;
    double pbar[N_ALLELES + 1] = {};
    double fst[N_ALLELES + 1] = {};
    double thetaAllele[N_ALLELES + 1] = {};
};

// a / (a + b + c), undefined where the denominator is zero up to the rounding of its terms:
// within sixteen steps of the double's precision of the largest of them.
double plainTheta(double a, double b, double c) {
    const double largest = std::max({std::fabs(a), std::fabs(b), std::fabs(c)});
    if (std::isfinite(a + b + c) && std::fabs(a + b + c) <= 16 * std::numeric_limits<double>::epsilon() * largest)
        return UNDEFINED;
    return ratioOrUndefined(a, a + b + c);
}

// Fst(w) and theta of site s with every factor worked out where the formula uses it.
SiteReference referenceSite(const AlleleTable& t, int nPop, int s) {
    SiteReference ref;
    double r = static_cast<double>(nPop), N = 0.0, SS = 0.0;
    for (int i = 1; i <= nPop; ++i) {
        N += static_cast<double>(t.nScored[i][s]);
        SS += static_cast<double>(t.nScored[i][s] * t.nScored[i][s]);
    }
    double nbar = N / r, rn = r * nbar, nc = (N - SS / rn) / (r - 1);
    double S1[N_ALLELES + 1] = {}, S2[N_ALLELES + 1] = {}, hetSum[N_ALLELES + 1] = {};
    for (int k = 1; k <= N_ALLELES; ++k) {
        for (int i = 1; i <= nPop; ++i) {
            int n = t.nScored[i][s];
            if (n == 0) continue;
            double ni = static_cast<double>(n), p = t.freq[k][i][s];
            S1[k] += ni * p;
            S2[k] += (ni / N) * (p * p);
            hetSum[k] += static_cast<double>(t.het[k][i][s]);
        }
    }
    double fstSum = 0.0, sumA = 0.0, sumB = 0.0, sumC = 0.0;
    double varA[N_ALLELES + 1] = {}, varB[N_ALLELES + 1] = {}, varC[N_ALLELES + 1] = {};
    for (int k = 1; k <= N_ALLELES; ++k) {
        double pbar = S1[k] / rn;
        ref.pbar[k] = pbar;
        if (!(S1[k] > 0.0 && S1[k] < N)) continue;
        ++ref.m;
        ref.fst[k] = (S2[k] - pbar * pbar) / (pbar * (1 - pbar));
        fstSum += ref.fst[k];
        double S3 = 0.0;
        for (int i = 1; i <= nPop; ++i) {
            int n = t.nScored[i][s];
            if (n == 0) continue;
            double d = t.freq[k][i][s] - pbar;
            S3 += static_cast<double>(n) * (d * d);
        }
        double s2 = S3 / ((r - 1) * nbar);
        double pq = pbar * (1 - pbar);
        double hbar = hetSum[k] / rn;
        double X = pq - ((r - 1) / r) * s2;
        varA[k] = (nbar / nc) * (s2 - (X - 0.25 * hbar) * (1 / (nbar - 1)));
        varB[k] = (nbar / (nbar - 1)) * (X - ((2 * nbar - 1) * hbar) / (4 * nbar));
        varC[k] = 0.5 * hbar;
        ref.thetaAllele[k] = plainTheta(varA[k], varB[k], varC[k]);
    }
    for (int k = 1; k <= N_ALLELES; ++k) {
        sumA += varA[k];
        sumB += varB[k];
        sumC += varC[k];
    }
    if (ref.m > 0) ref.fstW = fstSum / ref.m;
    ref.finite = std::isfinite(sumA) && std::isfinite(sumB) && std::isfinite(sumC);
    ref.theta = ref.finite ? plainTheta(sumA, sumB, sumC) : UNDEFINED;
    return ref;
}

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

struct Shape {
    int nPop;
    int nSites;
    int maxCount;    // individuals per population and code at most
    int emptyChance; // one in this many population-site cells holds nobody scored (0: never)
};

std::string shapeName(const Shape& shape) {
    return std::to_string(shape.nPop) + "Populations" + std::to_string(shape.nSites) + "Sites" +
           std::to_string(shape.maxCount) + "Max" + std::to_string(shape.emptyChance) + "Empty";
}

void PrintTo(const Shape& shape, std::ostream* os) { *os << shapeName(shape); }

// A random tally: a few codes per site as real sites have, counts up to maxCount.
void randomTally(std::mt19937& random, const Shape& shape, GenotypeTally& tally, PopInts& sampleSize) {
    for (int p = 1; p <= shape.nPop; ++p) sampleSize[p] = 0;
    for (int s = 1; s <= shape.nSites; ++s) {
        const int a = 1 + static_cast<int>(random() % N_CODES), b = 1 + static_cast<int>(random() % N_CODES);
        for (int p = 1; p <= shape.nPop; ++p) {
            const bool empty = shape.emptyChance != 0 && random() % shape.emptyChance == 0;
            for (int code : {a, b, 1 + static_cast<int>(random() % N_CODES)})
                tally.count[p][s][code] = empty ? 0 : static_cast<int>(random() % (shape.maxCount + 1));
            tally.missing[p][s] = static_cast<int>(random() % 3);
        }
    }
    // The sample size covers every site's scored and missing individuals.
    for (int p = 1; p <= shape.nPop; ++p)
        for (int s = 1; s <= shape.nSites; ++s) {
            int total = tally.missing[p][s];
            for (int c = 1; c <= N_CODES; ++c) total += tally.count[p][s][c];
            sampleSize[p] = std::max(sampleSize[p], total);
        }
    for (int p = 1; p <= shape.nPop; ++p)
        for (int s = 1; s <= shape.nSites; ++s) {
            int total = tally.missing[p][s];
            for (int c = 1; c <= N_CODES; ++c) total += tally.count[p][s][c];
            tally.missing[p][s] += sampleSize[p] - total; // the rest of the individuals missing here
        }
}

class RandomTallies : public ::testing::TestWithParam<Shape> {};

TEST_P(RandomTallies, GiveTheBitsOfThePlainFormulas) {
    const Shape& shape = GetParam();
    std::mt19937 random(static_cast<unsigned>(shape.nPop * 1000 + shape.nSites));
    SiteList sites{};
    sites.nSites = shape.nSites;
    for (int round = 0; round < 40; ++round) {
        auto tally = std::make_unique<GenotypeTally>();
        PopInts sampleSize{};
        randomTally(random, shape, *tally, sampleSize);
        auto expected = std::make_unique<AlleleTable>();
        auto actual = std::make_unique<AlleleTable>();
        referenceAlleleTable(*tally, shape.nPop, sampleSize, shape.nSites, *expected);
        buildAlleleTable(*tally, shape.nPop, sampleSize, shape.nSites, *actual);
        for (int p = 1; p <= shape.nPop; ++p)
            for (int s = 1; s <= shape.nSites; ++s) {
                ASSERT_EQ(actual->nScored[p][s], expected->nScored[p][s]);
                for (int k = 1; k <= N_ALLELES; ++k) {
                    ASSERT_TRUE(sameBits(actual->freq[k][p][s], expected->freq[k][p][s]))
                        << "round " << round << ": freq of allele " << k << ", population " << p << ", site " << s;
                    ASSERT_EQ(actual->het[k][p][s], expected->het[k][p][s]);
                }
            }

        PopulationList populations{};
        populations.nPop = shape.nPop;
        populations.sampleSize = sampleSize;
        const SilentValues silent = silentPass(sites, populations, *actual);
        for (int s = 1; s <= shape.nSites; ++s) {
            SiteReference ref = referenceSite(*expected, shape.nPop, s);
            // Silent mode writes a site's values only where an allele is polymorphic.
            const double fst = ref.m > 0 ? ref.fstW : 0.0;
            const double theta = ref.m > 0 ? ref.theta : 0.0;
            ASSERT_TRUE(sameBits(silent.runFst[s], fst)) << "round " << round << ", site " << s;
            ASSERT_TRUE(sameBits(silent.runTheta[s], theta)) << "round " << round << ", site " << s;

            auto stats = std::make_unique<SiteAlleleStats>();
            SiteSizes sizes = siteSizes(actual->nScored, shape.nPop, s);
            double fstW = 0.0, sumA = 0.0, sumB = 0.0, sumC = 0.0, siteTheta = 0.0;
            differentiateSite(actual->freq, actual->het, actual->nScored, shape.nPop, s, sizes, false, *stats, fstW);
            bool finite = thetaSite(actual->freq, actual->nScored, shape.nPop, s, sizes, *stats, sumA, sumB, sumC, siteTheta);
            ASSERT_EQ(finite, ref.finite);
            for (int k = 1; k <= N_ALLELES; ++k) {
                ASSERT_TRUE(sameBits(stats->pbar[k][s], ref.pbar[k])) << "site " << s << ", allele " << k;
                ASSERT_TRUE(sameBits(stats->fstAllele[k][s], ref.fst[k])) << "site " << s << ", allele " << k;
                ASSERT_TRUE(sameBits(stats->thetaAllele[k][s], ref.thetaAllele[k])) << "site " << s << ", allele " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    SilentStatistics, RandomTallies,
    ::testing::Values(Shape{9, 94, 40, 0},   // full capacity, every cell scored
                      Shape{9, 94, 200, 7},  // large counts, some cells without anyone scored
                      Shape{5, 40, 5, 3},    // small samples, many empty cells
                      Shape{2, 10, 1, 4},    // a mean sample size near 1
                      Shape{1, 12, 30, 0}),  // a single population: theta without a value
    [](const auto& info) { return shapeName(info.param); });

} // namespace
