#include "tables/sites_table.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "numeric/undefined_value.hpp"
#include "support/test_support.hpp"
#include "tables/table_check.hpp"

namespace {

using zelvora::UNDEFINED;
constexpr float UNDEFINED_FLOAT = std::numeric_limits<float>::quiet_NaN();

// Three sites: a differentiated one, one without a polymorphic allele (left out of the test:
// NA, as collectSitesTable leaves it), and one whose theta is undefined, with thresholds past
// too many undefined shuffles.
std::unique_ptr<zelvora::SitesTableValues> threeSites(bool permutationRan) {
    auto values = std::make_unique<zelvora::SitesTableValues>();
    values->nSites = 3;
    values->sitePos = {0, 57, 103, 0x1A};
    values->fstW = {0, 0.087301587301587297, UNDEFINED, 0.25};
    values->theta = {0, 0.030769230769230771, UNDEFINED, UNDEFINED};
    values->fstWSharePct = {0, 25.886524822695037, UNDEFINED, 74.113475177304963};
    values->thetaA = {0, 0.016024212715389192, 0, UNDEFINED};
    values->thetaB = {0, 0.15465686274509804, 0, UNDEFINED};
    values->thetaC = {0, 0.35, 0, UNDEFINED};
    values->nScored = {0, 20, 20, 4};
    values->missingFraction = {0, 1.0 / 21, 1.0 / 21, 0};
    values->maf = {0, 0.475, 0, UNDEFINED};
    values->permutationRan = permutationRan;
    zelvora::PermutationSummary& perm = values->permutation;
    perm.fst95 = {0, 0.2063f, UNDEFINED_FLOAT, 0.5f};
    perm.fst99 = {0, 0.278f, UNDEFINED_FLOAT, 0.75f};
    perm.theta95 = {0, 0.2114f, UNDEFINED_FLOAT, UNDEFINED_FLOAT};
    perm.theta99 = {0, 0.3107f, UNDEFINED_FLOAT, UNDEFINED_FLOAT};
    perm.fstP = {0, 0.29087091290870914, UNDEFINED, 0.0001};
    perm.thetaP = {0, 0.29087091290870914, UNDEFINED, UNDEFINED};
    perm.fstPExperimentwise = {0, 0.3, UNDEFINED, 0.002};
    perm.thetaPExperimentwise = {0, 0.3, UNDEFINED, UNDEFINED};
    perm.fstExperimentwise95 = 0.5f;
    perm.fstExperimentwise99 = 0.75f;
    perm.thetaExperimentwise95 = 0.08458899706602097f;
    perm.thetaExperimentwise99 = -1.0f; // no shuffle maximum rose above the start
    return values;
}

std::string written(const zelvora::SitesTableValues& values) {
    std::FILE* file = std::tmpfile();
    EXPECT_TRUE(zelvora::writeSitesTable(file, values));
    std::string text = zelvora::testing::streamText(file);
    std::fclose(file);
    return text;
}

TEST(SitesTable, WithoutThePermutationTestOnlyTheColumnsThatExist) {
    EXPECT_EQ(written(*threeSites(false)),
              "site\tposition\tfst_w\ttheta\tfst_w_share_pct\ttheta_a\ttheta_b\ttheta_c\tn_scored\t"
              "missing_fraction\tmaf\n"
              "1\t57\t0.0873015873015873\t0.03076923076923077\t25.886524822695037\t0.016024212715389192\t"
              "0.15465686274509804\t0.35\t20\t0.047619047619047616\t0.475\n"
              "2\t103\tNA\tNA\tNA\t0\t0\t0\t20\t0.047619047619047616\t0\n"
              "3\t26\t0.25\tNA\t74.11347517730496\tNA\tNA\tNA\t4\t0\tNA\n");
}

// The single-precision points and thresholds are written as the shortest text that reads back
// to the same float: 0.2063f is 0.2063, not the 0.20630000531673431 it widens to.
TEST(SitesTable, PermutationColumnsWithQValuesAndExperimentwiseThresholdsOnEveryRow) {
    // q over the two defined fst_w p-values 0.0001, 0.29087... (m = 2): 0.0002, 0.29087...;
    // over the one defined theta p-value (m = 1): the p itself. The site left out of the test
    // is not counted.
    const std::string observed = "site\tposition\tfst_w\ttheta\tfst_w_share_pct\ttheta_a\ttheta_b\ttheta_c\t"
                                 "n_scored\tmissing_fraction\tmaf\t";
    EXPECT_EQ(written(*threeSites(true)),
              observed +
                  "fst_w_perm_95\tfst_w_perm_99\ttheta_perm_95\t"
                  "theta_perm_99\tfst_w_p\ttheta_p\tfst_w_q\ttheta_q\tfst_w_p_experimentwise\ttheta_p_experimentwise\t"
                  "fst_w_experimentwise_95\tfst_w_experimentwise_99\ttheta_experimentwise_95\t"
                  "theta_experimentwise_99\n"
                  "1\t57\t0.0873015873015873\t0.03076923076923077\t25.886524822695037\t0.016024212715389192\t"
                  "0.15465686274509804\t0.35\t20\t0.047619047619047616\t0.475\t0.2063\t0.278\t0.2114\t0.3107\t"
                  "0.29087091290870914\t0.29087091290870914\t0.29087091290870914\t0.29087091290870914\t0.3\t0.3\t"
                  "0.5\t0.75\t0.084589\tNA\n"
                  "2\t103\tNA\tNA\tNA\t0\t0\t0\t20\t0.047619047619047616\t0\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\t"
                  "NA\t0.5\t0.75\t0.084589\tNA\n"
                  "3\t26\t0.25\tNA\t74.11347517730496\tNA\tNA\tNA\t4\t0\tNA\t0.5\t0.75\tNA\tNA\t1e-04\tNA\t2e-04\t"
                  "NA\t0.002\tNA\t0.5\t0.75\t0.084589\tNA\n");
}

TEST(SitesTable, LoadsWithPythonCsvWithTheExpectedColumnsAndTypes) {
    zelvora::testing::TempDir dir;
    for (bool permutationRan : {false, true}) {
        const std::string path = (dir / "sites.tsv").string();
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(zelvora::writeSitesTable(file, *threeSites(permutationRan)));
        std::fclose(file);
        EXPECT_EQ(zelvora::testing::checkTableWithPython(path, zelvora::testing::sitesTableColumns(permutationRan)), 0);
        // The checker itself refuses a table whose columns are not the expected ones.
        EXPECT_NE(zelvora::testing::checkTableWithPython(path, zelvora::testing::sitesTableColumns(!permutationRan)), 0);
    }
}

TEST(SitesTable, NoSitesLeavesTheHeaderAlone) {
    auto values = threeSites(true);
    values->nSites = 0;
    EXPECT_EQ(written(*values).find('\n') + 1, written(*values).size());
}

TEST(SitesTable, AFailedWriteIsReported) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    // A small buffer, so that the failure shows while the rows are written, not only at the close.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_FALSE(zelvora::writeSitesTable(full, *threeSites(true)));
    std::fclose(full);
}

} // namespace
