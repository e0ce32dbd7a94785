#include "fstats/fstats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/allele_table.hpp"
#include "numeric/undefined_value.hpp"
#include "support/test_support.hpp"

namespace zelvora {
namespace {

constexpr const char* CODE_ORDER = "ACGTRYMWSK1234-";
constexpr int A = 1, C = 2, G = 3, T = 4, GAP = 5;
const std::string SITE_VALUES_INDENT(51, ' ');

// Genotypes of one site: one string per population, one character per individual
// ('.' missing, and so is a character that is no code, as the reader counts it).
using Site = std::vector<std::string>;

struct Sample {
    int nPop = 0;
    std::unique_ptr<PopulationList> populations = std::make_unique<PopulationList>();
    std::unique_ptr<GenotypeTally> tally = std::make_unique<GenotypeTally>();
    std::unique_ptr<AlleleTable> table = std::make_unique<AlleleTable>();
    SiteList sites{};
    ObservedValues observed; // what the last report pass returned
    SilentValues silent;     // what the last silent pass returned
};

// Tallies the sites (positions 10, 20, ...) and builds their allele table; the
// populations are named p1, p2, ...
Sample makeSample(const std::vector<Site>& sites) {
    Sample sample;
    SiteList& list = sample.sites;
    std::strcpy(list.title.data(), "unit fixture\n");
    list.nSites = static_cast<int>(sites.size());
    sample.nPop = static_cast<int>(sites.front().size());
    PopulationList& pops = *sample.populations;
    pops.nPop = sample.nPop;
    for (int p = 1; p <= sample.nPop; ++p) {
        pops.popName[p] = {'p', static_cast<char>('0' + p), '\0'};
        pops.sampleSize[p] = static_cast<int>(sites.front()[p - 1].size());
    }
    for (int s = 1; s <= list.nSites; ++s) {
        list.sitePos[s] = 10 * s;
        const Site& site = sites[s - 1];
        if (static_cast<int>(site.size()) != sample.nPop) throw std::invalid_argument("populations differ");
        for (int p = 1; p <= sample.nPop; ++p) {
            const std::string& genotypes = site[p - 1];
            if (static_cast<int>(genotypes.size()) != pops.sampleSize[p]) throw std::invalid_argument("sizes differ");
            for (char g : genotypes) {
                if (const char* at = std::strchr(CODE_ORDER, g)) ++sample.tally->count[p][s][at - CODE_ORDER + 1];
                else ++sample.tally->missing[p][s];
            }
        }
    }
    buildAlleleTable(*sample.tally, sample.nPop, pops.sampleSize, list.nSites, *sample.table);
    return sample;
}

// Runs the report pass (permNo 0) or the silent pass (any other), keeping what it returns in the
// sample; returns what reached the report.
std::string runOn(Sample& sample, int permNo) {
    std::FILE* out = std::tmpfile();
    if (out == nullptr) throw std::runtime_error("tmpfile failed");
    if (permNo == 0)
        sample.observed = reportPass(sample.sites, *sample.populations, *sample.table, out);
    else
        sample.silent = silentPass(sample.sites, *sample.populations, *sample.table);
    std::string text = testing::streamText(out);
    std::fclose(out);
    return text;
}

// The stages of one site, called one by one.
struct SiteCalc {
    SiteSizes sizes{};
    std::unique_ptr<SiteAlleleStats> stats = std::make_unique<SiteAlleleStats>();
    int m = 0;
    double fstW = -1.0; // left alone when the site has no polymorphic allele
    double sumA = 0, sumB = 0, sumC = 0, theta = 0;
    bool finite = false;
};

SiteCalc computeSite(const Sample& sample, int s, bool reportMode = true) {
    SiteCalc calc;
    const AlleleTable& t = *sample.table;
    calc.sizes = siteSizes(t.nScored, sample.nPop, s);
    calc.m = differentiateSite(t.freq, t.het, t.nScored, sample.nPop, s, calc.sizes, reportMode, *calc.stats,
                               calc.fstW);
    calc.finite = thetaSite(t.freq, t.nScored, sample.nPop, s, calc.sizes, *calc.stats, calc.sumA, calc.sumB,
                            calc.sumC, calc.theta);
    return calc;
}

std::string fixed4(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%8.4f", value);
    return text;
}

// The two fields of the closing line.
std::string averageLine(const std::string& report) {
    const std::string label = "\n\nAverage over all segregating sites: ";
    std::size_t at = report.rfind(label);
    return at == std::string::npos ? "(none)" : report.substr(at + label.size());
}

// Site 57 of the example data: lake 4 A/A, 3 A/G, 1 G/G; river 1 A/A, 2 A/G, 3 G/G;
// sea 2 A/A, 2 A/G, 2 G/G and one missing. A has 11/16, 1/3, 1/2 among 8, 6, 6 scored.
const Site WORKED_SITE = {"AAAARRRG", "ARRGGG", "AARRGG."};
const Site FIXED_C_SITE = {"CCCCCCCC", "CCCCC.", "CCCCCCC"};

TEST(FStatistics, WorkedExampleSite) {
    Sample sample = makeSample({WORKED_SITE});
    SiteCalc calc = computeSite(sample, 1);

    EXPECT_EQ(calc.sizes.r, 3.0);
    EXPECT_EQ(calc.sizes.N, 20.0);
    EXPECT_EQ(calc.sizes.SS, 136.0);
    EXPECT_NEAR(calc.sizes.nbar, 20.0 / 3, 1e-12);
    EXPECT_NEAR(calc.sizes.nc, 6.6, 1e-12);

    const SiteAlleleStats& st = *calc.stats;
    EXPECT_EQ(calc.m, 2);
    EXPECT_EQ(st.df[1], 2.0);
    EXPECT_NEAR(st.pbar[A][1], 0.525, 1e-12);
    EXPECT_NEAR(st.pbar[G][1], 0.475, 1e-12);
    EXPECT_NEAR(st.fstAllele[A][1], 11.0 / 126, 1e-12);
    EXPECT_NEAR(st.chiSq[A][1], 220.0 / 63, 1e-11);
    // Two degrees of freedom: the tail is exp(-chiSq / 2).
    EXPECT_NEAR(st.prob[A][1], std::exp(-110.0 / 63), 1e-6);
    EXPECT_EQ(fixed4(st.prob[A][1]), "  0.1745");
    EXPECT_EQ(st.hetSum[A][1], 7.0);
    EXPECT_NEAR(st.varA[A][1], 863.0 / 107712, 1e-12);
    EXPECT_NEAR(st.varB[A][1], 631.0 / 8160, 1e-12);
    EXPECT_NEAR(st.varC[A][1], 0.175, 1e-12);
    EXPECT_NEAR(st.thetaAllele[A][1], 4315.0 / 140209, 1e-12);
    EXPECT_EQ(fixed4(st.varA[A][1]) + fixed4(st.varB[A][1]) + fixed4(st.thetaAllele[A][1]),
              "  0.0080  0.0773  0.0308");

    EXPECT_NEAR(calc.fstW, 11.0 / 126, 1e-12);
    EXPECT_TRUE(calc.finite);
    EXPECT_NEAR(calc.theta, 4315.0 / 140209, 1e-12);
    for (int k : {C, T, GAP}) {
        EXPECT_EQ(st.pbar[k][1], 0.0);
        EXPECT_EQ(st.fstAllele[k][1], 0.0);
        EXPECT_EQ(st.varA[k][1] + st.varB[k][1] + st.varC[k][1], 0.0);
    }
}

struct TwoAlleleCase {
    const char* name;
    Site site;
    int first;
    int second;
};

void PrintTo(const TwoAlleleCase& c, std::ostream* os) { *os << c.name; }

const TwoAlleleCase TWO_ALLELE_CASES[] = {
    {"AAndGOfTheWorkedExample", WORKED_SITE, A, G},
    {"CAndGapWithMissingData", {"CC2-.", "2--.", "CCCCC", ".2C"}, C, GAP},
    {"TAndCInFivePopulations", {"TTYC", "CCCCY", "TTTTT", "YYT", "TC.Y"}, C, T},
};

class TwoAlleleSites : public ::testing::TestWithParam<TwoAlleleCase> {};

// The two frequency deviations mirror each other, so every statistic is shared.
TEST_P(TwoAlleleSites, BothAllelesShareEveryStatistic) {
    const TwoAlleleCase& c = GetParam();
    Sample sample = makeSample({c.site});
    SiteCalc calc = computeSite(sample, 1);
    const SiteAlleleStats& st = *calc.stats;
    ASSERT_EQ(calc.m, 2);
    const int k = c.first, l = c.second;
    EXPECT_NEAR(st.pbar[k][1] + st.pbar[l][1], 1.0, 1e-14);
    EXPECT_NEAR(st.fstAllele[k][1], st.fstAllele[l][1], 1e-12);
    EXPECT_NEAR(st.chiSq[k][1], st.chiSq[l][1], 1e-10);
    EXPECT_NEAR(st.prob[k][1], st.prob[l][1], 1e-9);
    EXPECT_NEAR(st.varA[k][1], st.varA[l][1], 1e-12);
    EXPECT_NEAR(st.varB[k][1], st.varB[l][1], 1e-12);
    EXPECT_NEAR(st.varC[k][1], st.varC[l][1], 1e-12);
    EXPECT_NEAR(st.thetaAllele[k][1], st.thetaAllele[l][1], 1e-12);
    EXPECT_NEAR(calc.fstW, st.fstAllele[k][1], 1e-12);
    EXPECT_NEAR(calc.theta, st.thetaAllele[k][1], 1e-12);

    runOn(sample, 0);
    runOn(sample, 1);
    EXPECT_EQ(sample.observed.obsFst[1], calc.fstW);
    EXPECT_EQ(sample.silent.runFst[1], calc.fstW);
    EXPECT_EQ(sample.observed.obsTheta[1], calc.theta);
    EXPECT_EQ(sample.silent.runTheta[1], calc.theta);
}

INSTANTIATE_TEST_SUITE_P(FStatistics, TwoAlleleSites, ::testing::ValuesIn(TWO_ALLELE_CASES),
                         [](const ::testing::TestParamInfo<TwoAlleleCase>& info) { return info.param.name; });

TEST(FStatistics, SiteValuesAverageOnlyThePolymorphicAlleles) {
    // A, C and G polymorphic; T and the gap absent.
    Sample sample = makeSample({{"AACM", "GGSC", "ARGA"}});
    SiteCalc calc = computeSite(sample, 1);
    const SiteAlleleStats& st = *calc.stats;
    ASSERT_EQ(calc.m, 3);
    EXPECT_EQ(st.pbar[T][1], 0.0);
    EXPECT_EQ(st.pbar[GAP][1], 0.0);
    EXPECT_NEAR(calc.fstW, (st.fstAllele[A][1] + st.fstAllele[C][1] + st.fstAllele[G][1]) / 3, 1e-15);
    // Theta is the ratio of the summed components, not a mean of the allele thetas.
    double a = st.varA[A][1] + st.varA[C][1] + st.varA[G][1];
    double b = st.varB[A][1] + st.varB[C][1] + st.varB[G][1];
    double c = st.varC[A][1] + st.varC[C][1] + st.varC[G][1];
    EXPECT_NEAR(calc.theta, a / (a + b + c), 1e-15);
    double meanOfAlleles = (st.thetaAllele[A][1] + st.thetaAllele[C][1] + st.thetaAllele[G][1]) / 3;
    EXPECT_GT(std::fabs(calc.theta - meanOfAlleles), 1e-4) << "the fixture does not tell them apart";
}

TEST(FStatistics, FixedSiteHasNoValueAndCountsOnlyInTheDivisor) {
    Sample sample = makeSample({WORKED_SITE, FIXED_C_SITE});
    SiteCalc fixed = computeSite(sample, 2);
    EXPECT_EQ(fixed.m, 0);
    EXPECT_EQ(fixed.fstW, -1.0);
    EXPECT_EQ(fixed.stats->pbar[C][2], 1.0);
    EXPECT_EQ(fixed.stats->fstAllele[C][2], 0.0);
    EXPECT_EQ(fixed.sumA + fixed.sumB + fixed.sumC, 0.0);

    std::string report = runOn(sample, 0);
    runOn(sample, 1);
    // Nothing varies at the fixed site: both passes leave its values at zero.
    EXPECT_EQ(sample.silent.runFst[2], 0.0);
    EXPECT_EQ(sample.observed.obsFst[2], 0.0);
    EXPECT_EQ(sample.silent.runTheta[2], 0.0);
    EXPECT_EQ(sample.observed.obsTheta[2], 0.0);
    EXPECT_NEAR(sample.observed.obsFst[1], 11.0 / 126, 1e-12);
    // The fixed site adds nothing to totalFst, but counts in the divisor of the average.
    EXPECT_EQ(averageLine(report), fixed4(11.0 / 126 / 2) + fixed4(4315.0 / 140209));
}

TEST(FStatistics, PopulationMissingAtTheSiteHasNoWeight) {
    Sample without = makeSample({WORKED_SITE});
    SiteCalc base = computeSite(without, 1);
    Sample with = makeSample({{"AAAARRRG", "ARRGGG", "AARRGG.", "...."}});
    // Whatever the cells of the unscored population hold, they must not reach a sum.
    for (int k = 1; k <= N_ALLELES; ++k) {
        with.table->freq[k][4][1] = UNDEFINED;
        with.table->het[k][4][1] = 3;
    }
    SiteCalc calc = computeSite(with, 1);

    EXPECT_EQ(calc.sizes.r, 4.0);
    EXPECT_EQ(calc.sizes.N, 20.0);
    EXPECT_EQ(calc.sizes.nbar, 5.0);
    EXPECT_EQ(calc.stats->df[1], 3.0);
    EXPECT_EQ(calc.m, 2);
    for (int k : {A, G}) {
        EXPECT_DOUBLE_EQ(calc.stats->pbar[k][1], base.stats->pbar[k][1]);
        EXPECT_DOUBLE_EQ(calc.stats->fstAllele[k][1], base.stats->fstAllele[k][1]);
        EXPECT_DOUBLE_EQ(calc.stats->chiSq[k][1], base.stats->chiSq[k][1]);
        EXPECT_EQ(calc.stats->hetSum[k][1], base.stats->hetSum[k][1]);
        EXPECT_TRUE(std::isfinite(calc.stats->thetaAllele[k][1]));
    }
    EXPECT_TRUE(calc.finite);
    // Three degrees of freedom now: a different tail for the same chi-square.
    EXPECT_GT(calc.stats->prob[A][1], base.stats->prob[A][1]);
}

TEST(FStatistics, SilentPassWritesNothingAndGivesTheReportValues) {
    Sample sample = makeSample({WORKED_SITE, FIXED_C_SITE});
    runOn(sample, 0);
    const ObservedValues observed = sample.observed;

    // Every pass starts from nothing: a second gives the first one's values.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(runOn(sample, round), "");
        EXPECT_EQ(sample.silent.runFst[1], observed.obsFst[1]);
        EXPECT_EQ(sample.silent.runTheta[1], observed.obsTheta[1]);
        EXPECT_EQ(sample.silent.runFst[2], 0.0);
        EXPECT_EQ(sample.silent.runTheta[2], 0.0);
    }

    SiteCalc silent = computeSite(sample, 1, false);
    SiteCalc report = computeSite(sample, 1, true);
    EXPECT_EQ(silent.stats->prob[A][1], 0.0);
    EXPECT_EQ(silent.stats->prob[G][1], 0.0);
    EXPECT_GT(report.stats->prob[A][1], 0.0);
    EXPECT_EQ(silent.stats->fstAllele[A][1], report.stats->fstAllele[A][1]);
}

// 4 * 6 + 5 = 29 scored among 7 populations: r * (N / r) rounds above 29, so the pooled
// frequency of the only allele comes out just below 1. It must still count as fixed.
TEST(FStatistics, SevenPopulationsCarryingOneAlleleHaveNoPolymorphicAllele) {
    Sample sample = makeSample({{"CCCC", "CCCC", "CCCC", "CCCC", "CCCC", "CCCC", "CCCCC"},
                                {"AAGG", "AAAG", "GGGG", "AAAA", "ARGG", "AAAR", "GGGAA"}});
    SiteCalc calc = computeSite(sample, 1);
    ASSERT_NE(calc.sizes.rn, calc.sizes.N) << "the fixture no longer reaches the rounding";
    ASSERT_LT(calc.stats->pbar[C][1], 1.0);
    EXPECT_EQ(calc.m, 0);
    EXPECT_EQ(calc.stats->fstAllele[C][1], 0.0);
    EXPECT_EQ(calc.sumA + calc.sumB + calc.sumC, 0.0);

    std::string report = runOn(sample, 0);
    runOn(sample, 1);
    EXPECT_EQ(sample.silent.runFst[1], 0.0);
    EXPECT_EQ(sample.silent.runTheta[1], 0.0);
    EXPECT_EQ(sample.observed.obsFst[1], 0.0);
    EXPECT_EQ(sample.observed.obsTheta[1], 0.0);
    EXPECT_GT(sample.observed.obsFst[2], 0.0);
    const std::string block = "\n\nsegsite:10  "
                              "\n C   1.0000   0.0000( 6)   0.0000   0.0000   0.0000"
                              "  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000"
                              "\nThis site accounts for 0.0 % of overall variation"
                              "\n" + SITE_VALUES_INDENT + "  0.0000  0.0000"
                              "\n\nsegsite:20  ";
    EXPECT_NE(report.find(block), std::string::npos) << report;
    EXPECT_NE(report.find("\nThis site accounts for 100.0 % of overall variation"), std::string::npos);
}

// The overall theta is a ratio of sums over all sites, not a mean of site thetas.
TEST(FStatistics, OverallThetaIsTheRatioOfTheSummedComponents) {
    Sample sample = makeSample({{"AAAAAA", "GGGGG", "RRRRRRR"}, {"ACCCCC", "CCMCA", "CCCCCCC"}});
    SiteCalc first = computeSite(sample, 1);
    SiteCalc second = computeSite(sample, 2);
    double totalA = 0.0 + first.sumA + second.sumA;
    double totalB = 0.0 + first.sumB + second.sumB;
    double totalC = 0.0 + first.sumC + second.sumC;
    double overall = totalA / (totalA + totalB + totalC);
    ASSERT_NE(fixed4(overall), fixed4((first.theta + second.theta) / 2)) << "the fixture does not tell them apart";

    std::string report = runOn(sample, 0);
    EXPECT_EQ(averageLine(report), fixed4((first.fstW + second.fstW) / 2) + fixed4(overall));
    EXPECT_EQ(sample.observed.obsTheta[1], first.theta);
    EXPECT_EQ(sample.observed.obsTheta[2], second.theta);
}

// Statistics that the data leave without a value print as "nan", never "-nan".
struct UndefinedCase {
    const char* name;
    std::vector<Site> sites;
    int nSites; // the sites handed to the computation
    std::vector<std::string> fragments; // the last one closes the section
};

void PrintTo(const UndefinedCase& c, std::ostream* os) { *os << c.name; }

const UndefinedCase UNDEFINED_CASES[] = {
    {"SinglePopulation",
     {{"AARG"}},
     1,
     {"\n A   0.6250   0.0000( 0)   1.0000   0.0000      nan  0.6250",
      "\n G   0.3750   0.0000( 0)   1.0000   0.0000      nan  0.3750",
      "\nThis site accounts for nan % of overall variation",
      "\n" + SITE_VALUES_INDENT + "  0.0000     nan",
      "\n\nAverage over all segregating sites:   0.0000     nan"}},
    {"NoSites",
     {{"AARG", "CC"}},
     0,
     {" Number of Segregating sites found: 0\t\n",
      "\n nuc   pbar   chi-sq.(df)   prob.   Fst(w)   Theta      p1      p2\n\nAverage over all segregating sites:      nan     nan"}},
    {"EverySiteFixed",
     {{"CC", "CCC"}, {"AA", "A.A"}},
     2,
     {"\n\nsegsite:10  \n C   1.0000   0.0000( 1)   0.0000   0.0000   0.0000  1.0000  1.0000"
      "\nThis site accounts for nan % of overall variation\n" + SITE_VALUES_INDENT + "  0.0000  0.0000",
      "\n\nsegsite:20  \n A   1.0000   0.0000( 1)   0.0000   0.0000   0.0000  1.0000  1.0000"
      "\nThis site accounts for nan % of overall variation\n" + SITE_VALUES_INDENT + "  0.0000  0.0000",
      "\n\nAverage over all segregating sites:   0.0000     nan"}},
};

class UndefinedValues : public ::testing::TestWithParam<UndefinedCase> {};

TEST_P(UndefinedValues, PrintTheOneMarker) {
    const UndefinedCase& c = GetParam();
    Sample sample = makeSample(c.sites);
    sample.sites.nSites = c.nSites;
    std::string report = runOn(sample, 0);
    for (const std::string& fragment : c.fragments) EXPECT_NE(report.find(fragment), std::string::npos) << fragment;
    EXPECT_EQ(report.find("-nan"), std::string::npos);
    const std::string& closing = c.fragments.back();
    EXPECT_EQ(report.substr(report.size() - std::min(report.size(), closing.size())), closing);
}

INSTANTIATE_TEST_SUITE_P(FStatistics, UndefinedValues, ::testing::ValuesIn(UNDEFINED_CASES),
                         [](const ::testing::TestParamInfo<UndefinedCase>& info) { return info.param.name; });

} // namespace
} // namespace zelvora
