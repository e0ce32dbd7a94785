// The theta of a site against the same formulas in exact fractions: where the variance
// components sum to zero exactly, the program's theta is undefined, not the quotient of the
// rounding left over; elsewhere it is the exact ratio to the double's precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "fstats/fstats.hpp"
#include "support/exact_fractions.hpp"
#include "support/first_pass.hpp"
#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

struct ExactCase {
    const char* name;
    std::vector<Population> pops;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

class ExactTheta : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactTheta, IsUndefinedExactlyWhereTheComponentsSumToZero) {
    const ExactCase& c = GetParam();
    TempDir dir;
    std::string input = "t\n";
    int records = 0;
    std::string lines;
    for (std::size_t p = 0; p < c.pops.size(); ++p)
        for (char g : c.pops[p]) {
            // Missing genotypes are written and counted as records too.
            lines += "p" + std::to_string(p) + " " + g + "\n";
            ++records;
        }
    // The record count stands ahead of the records, which is why they are gathered in a string
    // first.
    writeFile(dir / "in.txt", input + std::to_string(records) + "\n1\n1\n" + lines);
    FirstPass run;
    // A fatal failure in the helper ends the test here, before the results in run are
    // dereferenced.
    ASSERT_NO_FATAL_FAILURE(runFirstPass((dir / "in.txt").string(), run));
    const SiteAlleleStats& stats = run.reportPass->stats;
    Fraction sumA, sumB, sumC;
    for (int k : {1, 2}) { // A and C
        const Components exact = exactComponents(c.pops, k == 1 ? 'A' : 'C');
        // An allele not flagged polymorphic stays out of the site's sums as well.
        if (!stats.polymorphic[k][1]) continue;
        sumA = sumA + exact.a;
        sumB = sumB + exact.b;
        sumC = sumC + exact.c;
        const Fraction denominator = exact.a + exact.b + exact.c;
        const double got = stats.thetaAllele[k][1];
        if (denominator.num == 0) {
            // No tolerance would do here: a rounding residue as divisor can give a quotient of any
            // size.
            EXPECT_TRUE(std::isnan(got)) << "allele " << k << ": " << got;
        } else {
            EXPECT_NEAR(got, toDouble(exact.a / denominator), 1e-12) << "allele " << k;
        }
    }
    // The site's theta is the ratio of the summed components, not a mean of the alleles' thetas.
    const Fraction total = sumA + sumB + sumC;
    const double siteTheta = run.tables->observed.obsTheta[1];
    if (total.num == 0) {
        EXPECT_TRUE(std::isnan(siteTheta)) << siteTheta;
    } else {
        EXPECT_NEAR(siteTheta, toDouble(sumA / total), 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fractions, ExactTheta,
    ::testing::Values(ExactCase{"ComponentsCancel", {"A", "..", "CCA"}},       // the input that printed 3e15
                      ExactCase{"TwoHomozygousPopulations", {"AC", "AA", "CC"}},
                      ExactCase{"Heterozygotes", {"MA", "CM", "AC"}},
                      ExactCase{"MissingAndHeterozygotes", {"M.A", "CM", "AAC."}}),
    [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zelvora::testing
