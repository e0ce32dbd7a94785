#include "tables/detail/site_counts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/allele_table.hpp"
#include "base/genotype_codes.hpp"

namespace {

struct CountsCase {
    const char* name;
    std::vector<std::string> populations; // one genotype character per individual, at one site
    int nScored;
    double missingFraction;
    double maf; // NaN for NA
};

void PrintTo(const CountsCase& c, std::ostream* os) { *os << c.name; }

// One site: the characters tallied as the reader tallies them (a '.' or an unknown character is
// missing), then the allele table built from the tally as a run builds it.
zelvora::SiteCounts countsOf(const std::vector<std::string>& populations) {
    auto tally = std::make_unique<zelvora::GenotypeTally>();
    auto alleles = std::make_unique<zelvora::AlleleTable>();
    zelvora::PopulationList list{};
    list.nPop = static_cast<int>(populations.size());
    for (int p = 1; p <= list.nPop; ++p) {
        for (char genotype : populations[static_cast<std::size_t>(p) - 1]) {
            ++list.sampleSize[p];
            const int code = zelvora::classifyGenotypeChar(genotype);
            if (code == zelvora::MISSING_MARK || code == zelvora::UNKNOWN_CHAR) ++tally->missing[p][1];
            else ++tally->count[p][1][code];
        }
    }
    zelvora::buildAlleleTable(*tally, list.nPop, list.sampleSize, 1, *alleles);
    return zelvora::siteCounts(list, *alleles, 1);
}

class SiteCountsOf : public ::testing::TestWithParam<CountsCase> {};

// Counted by hand: gene copies of each allele over all populations, the second largest count
// over the copies of a known allele.
TEST_P(SiteCountsOf, ASiteOverAllPopulations) {
    const CountsCase& c = GetParam();
    const zelvora::SiteCounts counts = countsOf(c.populations);
    EXPECT_EQ(counts.nScored, c.nScored);
    EXPECT_EQ(counts.missingFraction, c.missingFraction);
    if (std::isnan(c.maf)) EXPECT_TRUE(std::isnan(counts.maf)) << counts.maf;
    else EXPECT_EQ(counts.maf, c.maf);
}

const double NA = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Tables, SiteCountsOf,
    ::testing::Values(
        // A 7, G 1 | A 1, G 5: G has 6 of the 14 copies.
        CountsCase{"TwoAlleles", {"AAAR", "RGG."}, 7, 1.0 / 8, 6.0 / 14},
        // A 7, C 3, G 4: the second most frequent allele, G, not 1 - 7/14 for C and G together.
        CountsCase{"ThreeAllelesTheSecondMostFrequent", {"AAAM", "CGG"}, 7, 0.0, 4.0 / 14},
        CountsCase{"FixedSiteHasMafZero", {"CCC", "CC."}, 5, 1.0 / 6, 0.0},
        CountsCase{"TiedAllelesHalfEach", {"R", "R"}, 2, 0.0, 0.5},
        // gap 5 (2 + 2 + 1), A 3.
        CountsCase{"TheGapIsAnAllele", {"--1", "A"}, 4, 0.0, 3.0 / 8},
        CountsCase{"UnknownCharacterIsMissing", {"AN", "G"}, 2, 1.0 / 3, 0.5},
        CountsCase{"APopulationWithNobodyScored", {"..", "AG"}, 2, 0.5, 0.5},
        CountsCase{"NobodyScoredHasNoMaf", {"..", "."}, 0, 1.0, NA},
        CountsCase{"OnlyUnknownCharactersHaveNoMaf", {"nN"}, 0, 1.0, NA}),
    [](const ::testing::TestParamInfo<CountsCase>& info) { return std::string(info.param.name); });

// No population, no individual: neither fraction has a divisor.
TEST(SiteCounts, NoIndividualsAtAll) {
    const zelvora::SiteCounts counts = countsOf({});
    EXPECT_EQ(counts.nScored, 0);
    EXPECT_TRUE(std::isnan(counts.missingFraction));
    EXPECT_TRUE(std::isnan(counts.maf));
}

} // namespace
