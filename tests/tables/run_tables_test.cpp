// The tables of a run, written in this process from the first pass and the permutation test,
// against the run's own report.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "permutation/permutation_loop.hpp"
#include "support/first_pass.hpp"
#include "support/test_support.hpp"
#include "tables/alleles_table.hpp"
#include "tables/report_agreement.hpp"
#include "tables/sites_table.hpp"

namespace {

namespace support = zelvora::testing;

struct RunData {
    std::string report;
    std::string sites;
    std::string alleles;
    zelvora::FStatTotals totals; // of the report-mode pass
};

std::string tableText(const std::function<bool(std::FILE*)>& write) {
    std::FILE* file = std::tmpfile();
    EXPECT_TRUE(write(file));
    std::string text = support::streamText(file);
    std::fclose(file);
    return text;
}

RunData runWithTables(const std::string& fixture, bool permutation) {
    support::FirstPass run;
    support::runFirstPass(support::fixturePath(fixture), run);
    auto summary = std::make_unique<zelvora::PermutationSummary>();
    if (permutation) {
        zelvora::PermutationTest test;
        std::string reason;
        ::testing::internal::CaptureStdout();
        zelvora::runPermutationTest(test, *run.tables, run.in, run.out, {}, reason);
        ::testing::internal::GetCapturedStdout();
        *summary = test.summary;
    }
    auto values = std::make_unique<zelvora::SitesTableValues>();
    zelvora::collectSitesTable(*run.tables, permutation ? summary.get() : nullptr, *values);
    RunData tables;
    tables.report = support::streamText(run.out);
    tables.totals = run.reportPass->totals;
    tables.sites = tableText([&](std::FILE* file) { return zelvora::writeSitesTable(file, *values); });
    tables.alleles = tableText([&](std::FILE* file) {
        return zelvora::writeAllelesTableOfRun(file, *run.tables, zelvora::genotypeSource(*run.tables), 1);
    });
    return tables;
}

TEST(RunData, SayWhatTheReportSays) {
    struct Case {
        const char* input;
        bool permutation;
    };
    // The example, a generated input with gaps and missing data, one whose last site has an
    // undefined theta, and one with unknown characters and five populations.
    for (const Case& c : {Case{"example-input.txt", true}, Case{"four-populations-input.txt", true},
                          Case{"permutation-theta-undefined.txt", true}, Case{"five-populations-input.txt", false}}) {
        SCOPED_TRACE(c.input);
        const RunData tables = runWithTables(c.input, c.permutation);
        support::expectSitesTableMatchesReport(tables.sites, tables.report);
        support::expectAllelesTableMatchesReport(tables.alleles, tables.report);
        EXPECT_EQ(support::parseTable(tables.sites).columns.size(), c.permutation ? 25u : 11u);
        // The theta components add up, in site order, to the totals of the overall theta to the
        // last bit: each is written in full and read back exactly.
        double sumA = 0, sumB = 0, sumC = 0;
        for (const auto& row : support::parseTable(tables.sites).rows) {
            if (row.at("theta_a") == "NA") continue;
            sumA += support::value(row.at("theta_a"));
            sumB += support::value(row.at("theta_b"));
            sumC += support::value(row.at("theta_c"));
        }
        EXPECT_EQ(sumA, tables.totals.totalA);
        EXPECT_EQ(sumB, tables.totals.totalB);
        EXPECT_EQ(sumC, tables.totals.totalC);
    }
}

TEST(RunData, TheExampleInFull) {
    const RunData tables = runWithTables("example-input.txt", true);
    // Site 103 has no polymorphic allele: nothing to measure or test, so NA for its Fst(w), theta,
    // share, points and p-values, and site 57's q is its p (one test, not two). Its theta
    // components are true zeros. The thresholds are the single-precision values of the report,
    // as the shortest text that reads back to each float; the experimentwise ones repeat on
    // every row.
    EXPECT_EQ(tables.sites,
              "site\tposition\tfst_w\ttheta\tfst_w_share_pct\ttheta_a\ttheta_b\ttheta_c\tn_scored\t"
              "missing_fraction\tmaf\tfst_w_perm_95\tfst_w_perm_99\ttheta_perm_95\ttheta_perm_99\tfst_w_p\t"
              "theta_p\tfst_w_q\ttheta_q\tfst_w_p_experimentwise\ttheta_p_experimentwise\tfst_w_experimentwise_95\t"
              "fst_w_experimentwise_99\ttheta_experimentwise_95\ttheta_experimentwise_99\n"
              "1\t57\t0.08730158730158732\t0.03077548516856979\t100\t0.016024212715389192\t0.15465686274509804\t"
              "0.35\t20\t0.047619047619047616\t0.475\t0.206349\t0.277957\t0.211417\t0.310726\t"
              "0.29087091290870914\t0.29087091290870914\t0.29087091290870914\t0.29087091290870914\t"
              "0.29087091290870914\t0.29087091290870914\t0.20634921\t0.27795678\t0.21141748\t0.3107258\n"
              "2\t103\tNA\tNA\tNA\t0\t0\t0\t20\t0.047619047619047616\t0\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\t"
              "0.20634921\t0.27795678\t0.21141748\t0.3107258\n");
    // The fixed site's C has no chi-square, probability, Fst or theta: NA, where the report
    // prints 0.0000.
    EXPECT_EQ(tables.alleles,
              "site\tposition\tallele\tpbar\tchi_square\tdf\tprob\tfst\ttheta\tfreq_lake\tfreq_river\tfreq_sea\n"
              "1\t57\tA\t0.525\t3.492063492063495\t2\t0.17446489815286903\t0.08730158730158738\t"
              "0.030775485168569802\t0.6875\t0.3333333333333333\t0.5\n"
              "1\t57\tG\t0.475\t3.4920634920634908\t2\t0.17446489815286947\t0.08730158730158727\t"
              "0.03077548516856978\t0.3125\t0.6666666666666666\t0.5\n"
              "2\t103\tC\t1\tNA\t2\tNA\tNA\tNA\t1\t1\t1\n");
}

} // namespace
