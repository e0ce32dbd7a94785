// The sites table's values through the real binary, against values worked out in the test from
// the input text and from reference p-values computed outside the project: the counts and minor
// allele frequency of every site, its theta components, and the sites that have nothing to test.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "tables/report_agreement.hpp"

namespace zelvora {
namespace {

using testing::ParsedTable;
using testing::TempDir;

// The two alleles of each genotype character, written out here from the genotype alphabet.
const std::map<char, std::string> GENOTYPE_ALLELES = {
    {'A', "AA"}, {'C', "CC"}, {'G', "GG"}, {'T', "TT"}, {'R', "AG"}, {'Y', "CT"}, {'M', "AC"}, {'W', "AT"},
    {'S', "CG"}, {'K', "GT"}, {'1', "A-"}, {'2', "C-"}, {'3', "G-"}, {'4', "T-"}, {'-', "--"}};

// What the test expects of one site, counted from the input's text.
struct ExpectedSite {
    int scored = 0;
    int individuals = 0;
    std::map<char, int> copies; // gene copies of each allele carried
};

// The input's sites, counted over all records: a '.' is missing, any other character scored, and
// only a genotype character adds gene copies; an unknown character is no genotype either, as the
// reader counts it (it reports it and takes the site as missing). The inputs here are plain:
// every genotype string at least as long as the sites.
std::vector<ExpectedSite> countedFromInput(const std::string& text) {
    std::istringstream in(text);
    std::string title;
    std::getline(in, title);
    int nLines = 0, nSites = 0;
    in >> nLines >> nSites;
    for (int s = 0; s < nSites; ++s) {
        int position;
        in >> position;
    }
    std::vector<ExpectedSite> sites(static_cast<std::size_t>(nSites));
    std::string name, genotypes;
    for (int i = 0; i < nLines && in >> name >> genotypes; ++i) {
        EXPECT_GE(genotypes.size(), sites.size()) << name;
        for (std::size_t s = 0; s < sites.size() && s < genotypes.size(); ++s) {
            ExpectedSite& site = sites[s];
            ++site.individuals;
            const auto alleles = GENOTYPE_ALLELES.find(genotypes[s]);
            if (alleles == GENOTYPE_ALLELES.end()) continue;
            ++site.scored;
            for (char allele : alleles->second) ++site.copies[allele];
        }
    }
    return sites;
}

// The run's sites table and report.
struct SitesRun {
    std::string table;
    std::string report;
};

SitesRun runWithSitesTable(const std::string& input, bool permutation) {
    TempDir dir;
    testing::writeFile(dir / "in.txt", input);
    std::vector<std::string> words = {"run", "in.txt", "out.txt", "--quiet", "--sites-table", "sites.tsv"};
    if (permutation) words.push_back("--permutation");
    const testing::RunResult run = testing::runCommand(words, dir.path);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    return {testing::readFile(dir / "sites.tsv"), testing::readFile(dir / "out.txt")};
}

double number(const std::map<std::string, std::string>& row, const char* column) {
    return testing::value(row.at(column));
}

struct ColumnsCase {
    const char* name;
    std::string input;
};

void PrintTo(const ColumnsCase& c, std::ostream* os) { *os << c.name; }

class SitesTableCounts : public ::testing::TestWithParam<ColumnsCase> {};

// n_scored, missing_fraction and maf of every site as the test counts them from the input; theta
// is its components' a / (a + b + c) wherever it is defined.
TEST_P(SitesTableCounts, AreTheInputsOwn) {
    const std::string input = GetParam().input;
    const std::vector<ExpectedSite> expected = countedFromInput(input);
    const SitesRun run = runWithSitesTable(input, false);
    const ParsedTable table = testing::parseTable(run.table);
    ASSERT_EQ(table.rows.size(), expected.size());
    for (std::size_t s = 0; s < expected.size(); ++s) {
        const auto& row = table.rows[s];
        const ExpectedSite& site = expected[s];
        SCOPED_TRACE("site " + row.at("site"));
        EXPECT_EQ(row.at("n_scored"), std::to_string(site.scored));
        EXPECT_EQ(number(row, "missing_fraction"), static_cast<double>(site.individuals - site.scored) / site.individuals);
        std::vector<int> counts;
        int known = 0;
        for (const auto& [allele, copies] : site.copies) {
            counts.push_back(copies);
            known += copies;
        }
        counts.resize(std::max<std::size_t>(counts.size(), 2), 0);
        std::sort(counts.begin(), counts.end(), std::greater<>());
        if (known == 0) EXPECT_EQ(row.at("maf"), "NA");
        else EXPECT_EQ(number(row, "maf"), static_cast<double>(counts[1]) / known);
        if (row.at("theta") != "NA") {
            const double a = number(row, "theta_a");
            EXPECT_EQ(number(row, "theta"), a / (a + number(row, "theta_b") + number(row, "theta_c")));
        }
    }
    testing::expectSitesTableMatchesReport(run.table, run.report);
}

std::string fixtureText(const char* name) { return testing::readFile(testing::fixturePath(name)); }

INSTANTIATE_TEST_SUITE_P(
    CommandLine, SitesTableCounts,
    ::testing::Values(
        ColumnsCase{"Example", fixtureText("example-input.txt")},
        ColumnsCase{"Generated", fixtureText("four-populations-input.txt")},
        ColumnsCase{"MissingGenotypes", fixtureText("missing-genotypes.txt")},
        ColumnsCase{"SixPopulations", fixtureText("generated-6-populations-20-sites.txt")},
        // An unknown character is missing; a site nobody is scored at has no minor allele
        // frequency; a third allele.
        ColumnsCase{"UnknownCharactersAndNobodyScored",
                    "Unknown characters\n6\n4\n5\n9\n12\n20\nlake AN..\nlake R...\nlake M.A.\nsea xC..\nsea GG..\n"
                    "sea CC..\n"}),
    [](const ::testing::TestParamInfo<ColumnsCase>& info) { return std::string(info.param.name); });

// Site 57 of the example, worked by hand with Weir and Cockerham's formulas: r = 3 populations
// of n = 8, 6, 6 scored, nbar = 20/3, nc = (20 - 136/20) / 2 = 6.6; A has p = 11/16, 4/12, 6/12,
// pbar 21/40, and 7 heterozygotes, so hbar = 7/20. G gives the same a, b and c as A, so the
// site's sums are twice A's: a = 863/53856, b = 631/4080, c = 7/20 in exact fractions. Site 103
// is fixed: no component, and nothing to test.
TEST(SitesTableColumns, TheWorkedExample) {
    const SitesRun run = runWithSitesTable(fixtureText("example-input.txt"), true);
    const ParsedTable table = testing::parseTable(run.table);
    ASSERT_EQ(table.rows.size(), 2u);
    const auto& site57 = table.rows[0];
    EXPECT_NEAR(number(site57, "theta_a"), 863.0 / 53856, 1e-17);
    EXPECT_NEAR(number(site57, "theta_b"), 631.0 / 4080, 1e-16);
    EXPECT_NEAR(number(site57, "theta_c"), 7.0 / 20, 1e-16);
    EXPECT_NEAR(number(site57, "theta"), 863.0 / 53856 / (863.0 / 53856 + 631.0 / 4080 + 7.0 / 20), 1e-16);
    // 20 of 21 scored (one '.' in the sea); A 21 and G 19 of the 40 copies.
    EXPECT_EQ(site57.at("n_scored"), "20");
    EXPECT_EQ(number(site57, "missing_fraction"), 1.0 / 21);
    EXPECT_EQ(number(site57, "maf"), 19.0 / 40);
    const auto& site103 = table.rows[1];
    for (const char* column : {"theta_a", "theta_b", "theta_c", "maf"}) EXPECT_EQ(site103.at(column), "0") << column;
    for (const char* column : {"fst_w", "theta", "fst_w_share_pct", "fst_w_perm_95", "fst_w_perm_99", "theta_perm_95",
                               "theta_perm_99", "fst_w_p", "theta_p", "fst_w_q", "theta_q", "fst_w_p_experimentwise",
                               "theta_p_experimentwise"})
        EXPECT_EQ(site103.at(column), "NA") << column;
    // The report keeps its zeros for site 103.
    testing::expectSitesTableMatchesReport(run.table, run.report);
}

// A single-precision column holds the shortest text of its float: it reads back to a float
// whose own shortest text it is.
void expectShortestFloatText(const std::string& text) {
    if (text == "NA") return;
    const float value = std::strtof(text.c_str(), nullptr);
    char shortest[64];
    const std::to_chars_result end = std::to_chars(shortest, shortest + sizeof shortest, value);
    EXPECT_EQ(text, std::string(shortest, end.ptr));
}

// The independent reference p-values (position, then the per-site and experimentwise p of Fst(w)
// and of theta) give the bare definition, p = 1, at a site without a polymorphic allele; the table
// has NA there instead, and counts only the other sites for the q-values.
TEST(SitesTableColumns, PValuesAreTheReferenceOnesAndDeadSitesAreLeftOut) {
    struct Case {
        const char* name;
        int deadSites; // sites without a polymorphic allele
    };
    for (const Case& c : {Case{"example", 1}, Case{"four-populations", 2}}) {
        const std::string name = c.name;
        SCOPED_TRACE(name);
        const SitesRun run = runWithSitesTable(fixtureText((name + "-input.txt").c_str()), true);
        const ParsedTable table = testing::parseTable(run.table);
        std::ifstream reference(testing::fixturePath(name + "-pvalues.tsv"));
        std::string header;
        std::getline(reference, header);
        const char* columns[] = {"fst_w_p", "fst_w_p_experimentwise", "theta_p", "theta_p_experimentwise"};
        int deadSites = 0;
        for (const auto& row : table.rows) {
            SCOPED_TRACE("position " + row.at("position"));
            int position = 0;
            double want[4];
            ASSERT_TRUE(reference >> position >> want[0] >> want[1] >> want[2] >> want[3]);
            EXPECT_EQ(row.at("position"), std::to_string(position));
            const bool dead = row.at("fst_w") == "NA";
            deadSites += dead ? 1 : 0;
            for (int c = 0; c < 4; ++c) {
                if (dead) {
                    EXPECT_EQ(want[c], 1.0) << columns[c];
                    EXPECT_EQ(row.at(columns[c]), "NA") << columns[c];
                } else {
                    EXPECT_EQ(number(row, columns[c]), want[c]) << columns[c];
                }
            }
            for (const char* column : {"fst_w_perm_95", "fst_w_perm_99", "theta_perm_95", "theta_perm_99",
                                       "fst_w_experimentwise_95", "fst_w_experimentwise_99", "theta_experimentwise_95",
                                       "theta_experimentwise_99"})
                expectShortestFloatText(row.at(column));
        }
        EXPECT_EQ(deadSites, c.deadSites);
        // The q-values over the sites with a p, each the least p(j) m / j over the ranks j at or
        // above its own, capped at 1.
        for (const char* test : {"fst_w", "theta"}) {
            std::vector<std::size_t> ranked;
            for (std::size_t s = 0; s < table.rows.size(); ++s)
                if (table.rows[s].at(std::string(test) + "_p") != "NA") ranked.push_back(s);
            const auto p = [&](std::size_t s) { return number(table.rows[s], (std::string(test) + "_p").c_str()); };
            std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) { return p(a) < p(b); });
            const int m = static_cast<int>(ranked.size());
            EXPECT_EQ(m, static_cast<int>(table.rows.size()) - c.deadSites);
            for (int i = 1; i <= m; ++i) {
                double q = 1.0;
                for (int j = i; j <= m; ++j) q = std::min(q, p(ranked[static_cast<std::size_t>(j) - 1]) * m / j);
                const auto& row = table.rows[ranked[static_cast<std::size_t>(i) - 1]];
                EXPECT_EQ(number(row, (std::string(test) + "_q").c_str()), q) << test << " site " << row.at("site");
            }
        }
        testing::expectSitesTableMatchesReport(run.table, run.report);
    }
}

} // namespace
} // namespace zelvora
