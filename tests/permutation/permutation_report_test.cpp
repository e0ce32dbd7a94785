// The permutation report: both tables of site values beside their thresholds, and the
// experimentwise thresholds read off the sorted maxima.
#include "permutation/permutation_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

#include "input/tables.hpp"
#include "support/shuffle_ranks.hpp"
#include "support/test_support.hpp"

namespace {

using zelvora::N_PERMUTATIONS;

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr float NAN_FLOAT = std::numeric_limits<float>::quiet_NaN();

using zelvora::testing::rankA;
using zelvora::testing::rankB;

TEST(WritePermutationReport, WritesBothTablesAndTheExperimentwiseThresholds) {
    zelvora::resetSharedTables();
    zelvora::siteList.nSites = 2;
    auto results = std::make_unique<zelvora::PermutationResults>();
    zelvora::PermutationResults& r = *results;
    zelvora::siteList.sitePos[1] = 57;
    zelvora::siteList.sitePos[2] = 0x60;
    zelvora::siteResults.obsFst[1] = 0.0873;
    zelvora::siteResults.obsFst[2] = 0.0;
    zelvora::siteResults.obsTheta[1] = -0.03081;
    zelvora::siteResults.obsTheta[2] = NAN_VALUE;
    r.fst95[1] = 0.2063f;
    r.fst99[1] = 0.278f;
    r.fst95[2] = 0.0f;
    r.fst99[2] = 0.0f;
    r.theta95[1] = 0.2114f;
    r.theta99[1] = 123.5f;
    r.theta95[2] = NAN_FLOAT;
    r.theta99[2] = -NAN_FLOAT;
    // Maxima in shuffle order; the 9500th and 9900th smallest are 0.95 and 0.99 for Fst,
    // -0.0501 and -0.0101 for theta.
    for (int n = 1; n <= N_PERMUTATIONS; ++n) {
        r.maxFst[n] = static_cast<float>(rankA(n)) / 10000.0f;
        r.maxTheta[n] = -static_cast<float>(rankB(n)) / 10000.0f;
    }
    std::FILE* out = std::tmpfile();
    zelvora::writePermutationReport(out, r);
    EXPECT_EQ(zelvora::testing::streamText(out), "\npermutations completed: 10000 \n"
                             "seg.site#     OFst          95% Fst      99% Fst\n"
                             "     57      0.0873         0.2063     0.2780\n"
                             "     96      0.0000         0.0000     0.0000\n"
                             "seg.site#    OTheta         95% Theta 99% Theta\n"
                             "     57     -0.0308         0.2114   123.5000\n"
                             "     96         nan            nan        nan\n"
                             "Experimentwise thresholds (Churchill and Doerge, 1994)\n"
                             "                     Fst    Theta\n"
                             "Threshold for a=5%    0.9500    -0.0501\n"
                             "Threshold for a=1%    0.9900    -0.0101\n");
    std::fclose(out);
    EXPECT_TRUE(std::is_sorted(r.maxFst.begin() + 1, r.maxFst.end()));
}

} // namespace
