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
#include "support/first_pass.hpp"
#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

// Wide enough for the cross products below, which are formed in full before they are reduced; the
// cases must stay small, since nothing checks for overflow.
__extension__ typedef __int128 Big;

// A fraction in lowest terms, its denominator positive.
struct Fraction {
    // The default is zero as 0/1, so a sum can start from an unset Fraction.
    Big num = 0;
    Big den = 1;
};

Big absolute(Big x) { return x < 0 ? -x : x; }
// Euclid's algorithm on absolute values. It returns 1 when both are zero, so that make never
// divides by a zero divisor.
Big gcdOf(Big a, Big b) {
    a = absolute(a);
    b = absolute(b);
    while (b != 0) {
        const Big t = a % b;
        a = b;
        b = t;
    }
    return a == 0 ? 1 : a;
}
// Moves the sign to the numerator and reduces: make(2, -4) becomes -1/2, and a zero becomes 0/1.
// Testing num == 0 is therefore an exact test for zero.
Fraction make(Big num, Big den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const Big g = gcdOf(num, den);
    return {num / g, den / g};
}
Fraction operator+(Fraction a, Fraction b) { return make(a.num * b.den + b.num * a.den, a.den * b.den); }
Fraction operator-(Fraction a, Fraction b) { return make(a.num * b.den - b.num * a.den, a.den * b.den); }
Fraction operator*(Fraction a, Fraction b) { return make(a.num * b.num, a.den * b.den); }
// The divisor must not be zero. A negative one is fine, as make puts the sign back on top.
Fraction operator/(Fraction a, Fraction b) { return make(a.num * b.den, a.den * b.num); }
Fraction whole(long long n) { return {n, 1}; }
double toDouble(Fraction f) { return static_cast<double>(f.num) / static_cast<double>(f.den); }

// One population's genotypes at the one site, as letters of the input (A, C, M = A/C, '.' missing).
using Population = std::string;

// Theta is a / (a + b + c); the parts are kept apart because the site's theta needs their sums
// over alleles.
struct Components {
    Fraction a, b, c;
};

// The variance components of allele `allele` ('A' or 'C') by the formulas of the theta, exactly.
Components exactComponents(const std::vector<Population>& pops, char allele) {
    // Populations with nothing scored still count in r. The formulas divide by r - 1, nbar - 1 and
    // nc, so a case needs at least two populations and more than one scored individual per
    // population on average.
    const long long r = static_cast<long long>(pops.size());
    std::vector<long long> n, copies, het;
    for (const Population& pop : pops) {
        long long scored = 0, carried = 0, heterozygotes = 0;
        for (char g : pop) {
            if (g == '.') continue;
            ++scored;
            if (g == allele) carried += 2;
            // A heterozygote holds one copy of either allele, so it counts alike whether A or C is
            // asked for.
            if (g == 'M') ++carried, ++heterozygotes;
        }
        n.push_back(scored);
        copies.push_back(carried);
        het.push_back(heterozygotes);
    }
    long long N = 0, SS = 0;
    for (long long ni : n) N += ni, SS += ni * ni;
    const Fraction nbar = make(N, r);
    const Fraction rn = whole(r) * nbar;
    const Fraction nc = (whole(N) - whole(SS) / rn) / whole(r - 1);
    Fraction weighted, hetSum;
    std::vector<Fraction> p;
    for (std::size_t i = 0; i < n.size(); ++i) {
        // The zero only avoids 0/0: with n[i] at 0 it has no weight in the mean, and the sum of
        // squares skips it.
        p.push_back(n[i] == 0 ? whole(0) : make(copies[i], 2 * n[i]));
        weighted = weighted + whole(n[i]) * p[i];
        hetSum = hetSum + whole(het[i]);
    }
    const Fraction pbar = weighted / rn;
    Fraction S3;
    for (std::size_t i = 0; i < n.size(); ++i)
        if (n[i] > 0) S3 = S3 + whole(n[i]) * (p[i] - pbar) * (p[i] - pbar);
    const Fraction s2 = S3 / (whole(r - 1) * nbar);
    const Fraction hbar = hetSum / rn;
    const Fraction X = pbar * (whole(1) - pbar) - make(r - 1, r) * s2;
    const Fraction one = whole(1);
    Components parts;
    // For A in "A", "..", "CCA": nbar = 4/3, nc = 3/4, s2 = 1/8, X = 1/6 and hbar = 0, giving a =
    // -2/3, b = 2/3, c = 0, a sum of exactly zero.
    parts.a = nbar / nc * (s2 - (X - make(1, 4) * hbar) / (nbar - one));
    parts.b = nbar / (nbar - one) * (X - (whole(2) * nbar - one) / (whole(4) * nbar) * hbar);
    parts.c = make(1, 2) * hbar;
    return parts;
}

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
