// The pairs' observed values over many sites: each site's data is made once for all pairs, in
// blocks of sites shared out over threads a round at a time, and each pair must still get its
// own sums over its sites taken in site order, bit for bit, on any number of threads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fstats/site_pass.hpp"
#include "base/run_data.hpp"
#include "pairs/pair_values.hpp"

namespace zelvora {
namespace {

struct ManySitesCase {
    const char* name;
    std::vector<int> sizes; // individuals of each population
    int nSites;
};

// Random genotypes (every allele, heterozygotes, gaps, missing marks), a few sites fixed.
std::unique_ptr<RunData> manySitesRun(const ManySitesCase& c) {
    auto run = std::make_unique<RunData>();
    const int nPop = static_cast<int>(c.sizes.size());
    run->populations.nPop = nPop;
    sizeSlots(run->populations.sampleSize, nPop);
    int nIndividuals = 0;
    for (int p = 1; p <= nPop; ++p) nIndividuals += run->populations.sampleSize[p] = c.sizes[static_cast<std::size_t>(p - 1)];
    run->sites.nSites = c.nSites;
    sizeSiteGenotypes(run->genotypes, nIndividuals, c.nSites);
    std::mt19937 random(5);
    const std::string codes = "AAGGRACGTYMWSK1234-..";
    for (int s = 1; s <= c.nSites; ++s) {
        char* genotype = siteCharacters(run->genotypes, s);
        for (int i = 0; i < nIndividuals; ++i)
            genotype[i] = s % 61 == 7 ? 'C' : codes[random() % codes.size()];
    }
    return run;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class PairsOverManySites : public ::testing::TestWithParam<ManySitesCase> {};

TEST_P(PairsOverManySites, AreEachPairsSumsInSiteOrderOnAnyThreads) {
    const std::unique_ptr<RunData> run = manySitesRun(GetParam());
    const int nPop = run->populations.nPop;
    // Each pair on its own, its sites one after the other.
    PairsResults plain;
    observePairs(*run, genotypeSource(*run), 1, plain);
    SiteData data;
    sizeSiteData(data, nPop);
    SiteScratch scratch;
    sizeSiteScratch(scratch, 2);
    ASSERT_EQ(plain.nPairs, nPop * (nPop - 1) / 2);
    for (int y = 1; y <= plain.nPairs; ++y) {
        const PairValues& pair = plain.pair[static_cast<std::size_t>(y)];
        double sumA = 0, sumB = 0, sumC = 0, fstSum = 0;
        int nSites = 0, nFstSites = 0;
        for (int s = 1; s <= run->sites.nSites; ++s) {
            siteDataOfGenotypes(run->genotypes, run->populations, s, data);
            const PairSite site = pairSiteValues(data, pair.p1, pair.p2, scratch);
            if (site.varies) {
                fstSum += site.fstW;
                ++nFstSites;
            }
            if (!site.varies || !site.finite) continue;
            sumA += site.sumA;
            sumB += site.sumB;
            sumC += site.sumC;
            ++nSites;
        }
        EXPECT_EQ(pair.nSites, nSites) << y;
        EXPECT_EQ(pair.nFstSites, nFstSites) << y;
        EXPECT_TRUE(sameBits(pair.sumA, sumA) && sameBits(pair.sumB, sumB) && sameBits(pair.sumC, sumC)) << y;
        EXPECT_TRUE(sameBits(pair.fstW, fstSum / nFstSites)) << y;
    }
    EXPECT_GT(plain.pair[1].nSites, 0);
    for (int threads : {2, 3, 8}) {
        PairsResults shared;
        observePairs(*run, genotypeSource(*run), threads, shared);
        ASSERT_EQ(shared.nPairs, plain.nPairs);
        for (int y = 1; y <= plain.nPairs; ++y) {
            const PairValues& a = shared.pair[static_cast<std::size_t>(y)];
            const PairValues& b = plain.pair[static_cast<std::size_t>(y)];
            EXPECT_TRUE(a.p1 == b.p1 && a.p2 == b.p2 && a.nSites == b.nSites && a.nFstSites == b.nFstSites &&
                        sameBits(a.sumA, b.sumA) && sameBits(a.sumB, b.sumB) && sameBits(a.sumC, b.sumC) &&
                        sameBits(a.theta, b.theta) && sameBits(a.fstW, b.fstW))
                << threads << " threads, pair " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Data, PairsOverManySites,
    // Few pairs: blocks of the most sites, several rounds of them; many pairs: blocks of a few sites.
    ::testing::Values(ManySitesCase{"few_pairs_many_blocks", {9, 4, 12, 1, 6}, 3000},
                      ManySitesCase{"many_pairs_small_blocks", std::vector<int>(40, 3), 300},
                      ManySitesCase{"one_site", {2, 3}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zelvora
