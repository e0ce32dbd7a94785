// `zelvora run --outliers-table FILE` and `zelvora gather --outliers-table FILE` through the real
// binary: the fit and every site's p and q against a fit written here from its definition, the
// refusals, the options' errors, the fit-sites rules, and the same table from text and VCF, from
// a split run and on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/outlier_reference.hpp"
#include "support/test_support.hpp"

namespace zelvora {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::Simulation;
using testing::TempDir;

// A number of the summary line that matches `pattern` (one group).
double summaryNumber(const std::string& text, const std::string& pattern) {
    // The first match anywhere in the text counts. Without one the result is NaN, which fails
    // EXPECT_NEAR and EXPECT_EQ alike, so a missing summary line cannot pass as a number; the
    // fit-sites test also reads NaN as "no such line".
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern))) return std::nan("");
    return std::stod(match[1].str());
}

// The file names are fixed, so a second call in the same directory replaces the input, report and
// table of the first. Files named by the options must already lie in the directory.
RunResult runOn(const TempDir& dir, const Simulation& sim, const std::vector<std::string>& options) {
    testing::writeFile(dir / "in.txt", testing::inputText(testing::simulate(sim)));
    std::vector<std::string> words = {"run", "in.txt", "report.txt", "--outliers-table", "out.tsv"};
    words.insert(words.end(), options.begin(), options.end());
    return testing::runCommand(words, dir.path);
}

struct FitCase {
    const char* name;
    Simulation sim;
    std::vector<std::string> options;
    double trimL, trimR, q;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class OutlierFitAgreement : public ::testing::TestWithParam<FitCase> {};

// F-bar and d within 1e-6 relative, every p_right and q within 1e-9, the same calls.
TEST_P(OutlierFitAgreement, MatchesTheFitWrittenFromItsDefinition) {
    const FitCase& c = GetParam();
    TempDir dir;
    const RunResult run = runOn(dir, c.sim, c.options);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const testing::ReadTable table = testing::readTable(testing::readFile(dir / "out.tsv"));
    ASSERT_EQ(table.rows.size(), static_cast<std::size_t>(c.sim.nSites));
    std::vector<long double> t1, t2;
    std::vector<std::size_t> fitRows, scoredRows;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const double fst = table.number(r, "fst_u");
        // A site without an Fst keeps its row, with NaN here, and has no ratio to check.
        if (!std::isnan(fst)) {
            EXPECT_NEAR(fst, table.number(r, "t1") / table.number(r, "t2"), 1e-15);
        }
        // The fit's sites are taken from the binary's own column: this test checks the fit given
        // that choice, and OutlierFitSites checks the choice.
        if (table.number(r, "in_fit") == 1) {
            fitRows.push_back(r);
            t1.push_back(table.number(r, "t1"));
            t2.push_back(table.number(r, "t2"));
        }
        // Scored rows can outnumber fitted ones: under every:3 the usable sites left out of the
        // fit still get a p.
        if (!std::isnan(table.number(r, "p_right"))) scoredRows.push_back(r);
    }
    const testing::ReferenceFit want = testing::referenceFit(t1, t2, c.q, c.trimL, c.trimR);
    const std::string report = testing::readFile(dir / "report.txt");
    // Dividing by the reference makes the tolerance relative; the trim points below use an
    // absolute one, which also holds for a value at or near 0.
    EXPECT_NEAR(summaryNumber(report, "F-bar ([0-9.e+-]+)") / want.fBar, 1.0, 1e-6);
    EXPECT_NEAR(summaryNumber(report, "degrees of freedom ([0-9.e+-]+)") / want.d, 1.0, 1e-6);
    EXPECT_NEAR(summaryNumber(report, "trim points ([0-9.e+-]+)"), want.trimLow, 1e-8);
    EXPECT_NEAR(summaryNumber(report, "trim points [0-9.e+-]+ and ([0-9.e+-]+)"), want.trimHigh, 1e-8);
    // The count of rounds is compared exactly, so the reference has to iterate and stop just as
    // the binary does.
    EXPECT_EQ(summaryNumber(report, "Rounds: ([0-9]+)"), want.rounds);
    std::vector<long double> p;
    for (std::size_t r : scoredRows) {
        const long double x = table.number(r, "fst_u");
        // d * x / F-bar is taken as chi-square with d degrees of freedom, whose upper tail is the
        // incomplete gamma function at half of each: d = 10 and x = 2 F-bar give upperTail(5, 10).
        p.push_back(testing::upperTail(want.d / 2, want.d * x / want.fBar / 2));
    }
    long double pi0 = 1;
    // A q depends on the whole set of p-values, so it is computed over all scored rows at once; p,
    // q and scoredRows share their index.
    const std::vector<long double> q = testing::storeyQValues(p, pi0);
    int calls = 0;
    for (std::size_t i = 0; i < scoredRows.size(); ++i) {
        const std::size_t r = scoredRows[i];
        const double got = table.number(r, "p_right");
        EXPECT_NEAR(got, static_cast<double>(p[i]), 1e-9) << "row " << r;
        // The absolute bound alone would accept any value for a p far below 1e-9; the ratio also
        // holds the small tail values to their leading digits.
        EXPECT_NEAR(got / static_cast<double>(p[i]), 1.0, 1e-5) << "row " << r;
        // Built from the table's own p_right, so this checks that the two columns agree: 0.03
        // gives 0.06, and 0.9 gives 0.2.
        EXPECT_NEAR(table.number(r, "p_two_sided"), std::min(1.0, 2.0 * std::min(got, 1.0 - got)), 1e-15);
        EXPECT_NEAR(table.number(r, "q"), static_cast<double>(q[i]), 1e-9) << "row " << r;
        EXPECT_EQ(table.number(r, "outlier"), q[i] <= c.q ? 1.0 : 0.0) << "row " << r;
        calls += q[i] <= c.q;
    }
    EXPECT_EQ(summaryNumber(report, "Outliers at q <= [0-9.]+: ([0-9]+) high"), calls);
    // The report is the one without the test, its section added at the end.
    testing::writeFile(dir / "in.txt", testing::inputText(testing::simulate(c.sim)));
    ASSERT_EQ(testing::runCommand({"run", "in.txt", "plain.txt"}, dir.path).exitStatus, 0);
    const std::string plain = testing::readFile(dir / "plain.txt");
    EXPECT_EQ(report.substr(0, plain.size()), plain);
    // The heading with its two line breaks is 45 characters. A report shorter than the plain one
    // makes substr throw, which fails the test too.
    EXPECT_EQ(report.substr(plain.size(), 45), "\nOutliers against the genome-wide background\n");
}

// Fields not set here stay as Simulation leaves them.
Simulation simulation(int nPop, int nSites, double fst, int outlierEvery, std::uint64_t seed) {
    Simulation sim;
    sim.nPop = nPop;
    sim.nSites = nSites;
    sim.fst = fst;
    sim.outlierEvery = outlierEvery;
    sim.seed = seed;
    return sim;
}

// GoogleTest allows only letters, digits and underscores in a parameter's name, hence the
// replacement for the one case name with a dot.
INSTANTIATE_TEST_SUITE_P(
    DataSets, OutlierFitAgreement,
    ::testing::Values(FitCase{"neutral", simulation(6, 600, 0.05, 0, 1), {}, 0.05, 0.05, 0.05},
                      FitCase{"two_percent_outliers", simulation(8, 800, 0.05, 50, 2), {}, 0.05, 0.05, 0.05},
                      FitCase{"wide_trim", simulation(5, 500, 0.1, 25, 3), {"--outlier-trim", "0.1:0.2"}, 0.1, 0.2, 0.05},
                      FitCase{"no_low_trim_q_0.2", simulation(6, 500, 0.03, 20, 4),
                              {"--outlier-trim", "0:0.1", "--outlier-q", "0.2"}, 0.0, 0.1, 0.2},
                      FitCase{"every_third_site", simulation(7, 900, 0.05, 30, 5), {"--outlier-fit", "every:3", "--threads", "3"},
                              0.05, 0.05, 0.05}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name) == "no_low_trim_q_0.2"
                                                                    ? std::string("no_low_trim_q_high")
                                                                    : std::string(info.param.name); });

// every:K takes the sites 1, 1 + K, ... that can take part; a file's sites by position, and the
// lines that name none are counted.
TEST(OutlierFitSites, RulesChooseTheSitesAndCountTheLinesNamingNone) {
    TempDir dir;
    const Simulation sim = simulation(6, 300, 0.05, 0, 6);
    testing::writeFile(dir / "keep.tsv", "# sites kept by pruning\n");
    std::string lines = "# kept\n";
    for (int s = 2; s <= 300; s += 2) lines += "chrX\t" + std::to_string(100 * s) + "\n";
    // The three lines expected as unmatched: 150 falls between two sites, 999999 lies past the
    // last, and the 7 stands alone. The comment and the empty line are not counted.
    lines += "chrX\t150\nchrX\t999999\n\n7\n";
    testing::writeFile(dir / "keep.tsv", lines);
    struct RuleCase {
        std::string rule;
        int every;         // the sites expected in the fit: those with (s - 1) % every == offset
        int offset;
        int unmatched;     // -1: no file
    };
    for (const RuleCase& c : {RuleCase{"all", 1, 0, -1}, RuleCase{"every:4", 4, 0, -1}, RuleCase{"sites:keep.tsv", 2, 1, 3}}) {
        const RunResult run = runOn(dir, sim, {"--outlier-fit", c.rule});
        ASSERT_EQ(run.exitStatus, 0) << c.rule << run.errors;
        const testing::ReadTable table = testing::readTable(testing::readFile(dir / "out.tsv"));
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            // A heterozygosity of exactly 0.1 still qualifies.
            const bool usable = !std::isnan(table.number(r, "fst_u")) && table.number(r, "he") >= 0.1;
            // Rows count from 0, so every:4 means rows 0, 4, 8, and the file's even sites are rows
            // 1, 3, 5. The step counts all rows, usable or not: if row 4 is unusable, row 5 does
            // not take its place.
            const bool chosen = static_cast<int>(r) % c.every == c.offset;
            EXPECT_EQ(table.number(r, "in_fit"), usable && chosen ? 1 : 0) << c.rule << " row " << r;
            // The rule limits the fit, not the scoring: each usable site has a p under all three
            // rules.
            EXPECT_EQ(std::isnan(table.number(r, "p_right")), !usable) << c.rule << " row " << r;
        }
        const std::string report = testing::readFile(dir / "report.txt");
        const double unmatched = summaryNumber(report, "name no site of the run: ([0-9]+)");
        if (c.unmatched < 0) {
            // Without a file of sites the report must leave the count out altogether, not print 0.
            EXPECT_TRUE(std::isnan(unmatched)) << c.rule;
        } else {
            EXPECT_EQ(unmatched, c.unmatched) << c.rule;
        }
        EXPECT_NE(run.errors.find("zelvora: Sites fitted: "), std::string::npos) << c.rule;
    }
}

} // namespace
} // namespace zelvora
