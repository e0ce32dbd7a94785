// The site filters on genotype characters: the alleles counted per gene copy, the minor allele
// frequency and the first reason a site fails.
#include "vcf/site_filters.hpp"

#include <gtest/gtest.h>

namespace zelvora {
namespace {

struct FilterCase {
    const char* genotypes;
    double maf;           // expected minor allele frequency
    SiteFilters filters;
    FilterReason reason;  // expected judgement
};

TEST(SiteFilters, JudgesEachSiteOnItsCalledCopies) {
    const SiteFilters none;
    const SiteFilters dropMonomorphic{1.0, false, 0.0};
    const FilterCase cases[] = {
        {"AAAA", 0.0, none, FilterReason::Kept},
        {"AAAA", 0.0, dropMonomorphic, FilterReason::Monomorphic},
        {"....", 0.0, dropMonomorphic, FilterReason::Monomorphic},
        {"AARG", 3.0 / 8, dropMonomorphic, FilterReason::Kept},       // A 5, G 3
        {"R...", 0.5, {0.5, true, 0.0}, FilterReason::Missing},       // 3 of 4 missing
        {"RR..", 0.5, {0.5, true, 0.0}, FilterReason::Kept},          // exactly a half missing
        {"AAAR", 1.0 / 8, {1.0, true, 0.125}, FilterReason::Kept},    // exactly at the threshold
        {"AAAR", 1.0 / 8, {1.0, true, 0.2}, FilterReason::MinorAllele},
        {"AAAA", 0.0, {1.0, true, 0.01}, FilterReason::MinorAllele},  // monomorphic kept, but rare
        {"M3-.", 1.0 / 6, dropMonomorphic, FilterReason::Kept},       // A 1 C 1 G 1 gap 3: the second has 1
        {"YYTT", 2.0 / 8, {1.0, false, 0.3}, FilterReason::MinorAllele},
        {"A.A.", 0.0, {0.4, false, 0.5}, FilterReason::Missing},      // the first reason counts
    };
    for (const FilterCase& c : cases) {
        SiteAlleles alleles = countAlleles(c.genotypes);
        EXPECT_DOUBLE_EQ(minorAlleleFrequency(alleles), c.maf) << c.genotypes;
        EXPECT_EQ(judgeSite(alleles, c.filters), c.reason) << c.genotypes;
    }
    EXPECT_FALSE(filtersAny(none));
    EXPECT_TRUE(filtersAny(dropMonomorphic));
}

} // namespace
} // namespace zelvora
