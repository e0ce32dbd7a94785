// The sites table's values through the real binary, against reference p-values computed outside
// the project: the sites that have nothing to test are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "tables/report_agreement.hpp"

namespace zelvora {
namespace {

using testing::ParsedTable;
using testing::TempDir;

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

std::string fixtureText(const char* name) { return testing::readFile(testing::fixturePath(name)); }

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
