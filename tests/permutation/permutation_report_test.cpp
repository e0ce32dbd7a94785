// The permutation report: both tables of site values beside their points, and the
// experimentwise thresholds, for the classic count of shuffles and for another.
#include "permutation/permutation_loop.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "base/run_data.hpp"
#include "support/test_support.hpp"

namespace {

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr float NAN_FLOAT = std::numeric_limits<float>::quiet_NaN();

// The two sites the reports below are written for, as the first pass leaves them.
struct TwoSites {
    // Braces value-initialize the list, so what twoSites() leaves unset does not start out
    // indeterminate.
    zelvora::SiteList sites{};
    zelvora::ObservedValues observed;
};

TwoSites twoSites() {
    TwoSites two;
    two.sites.nSites = 2;
    // Sites count from 1: entries 1 and 2 hold the data, and nSites is also the last index in use.
    two.sites.sitePos[1] = 57;
    // 0x60 is 96, the position that the second row of each table must show in decimal.
    two.sites.sitePos[2] = 0x60;
    two.observed.obsFst[1] = 0.0873;
    two.observed.obsFst[2] = 0.0;
    // The fifth decimal must be rounded away: -0.03081 is expected as -0.0308.
    two.observed.obsTheta[1] = -0.03081;
    two.observed.obsTheta[2] = NAN_VALUE;
    return two;
}

// Writes the summary to a temporary file and returns its whole text, so a test can compare the
// report character for character.
std::string reportOf(int nShuffles, const zelvora::PermutationSummary& summary) {
    std::FILE* out = std::tmpfile();
    const TwoSites two = twoSites();
    zelvora::writePermutationSummary(out, two.sites, two.observed, nShuffles, summary);
    // The text has to be taken before fclose, which deletes a tmpfile.
    std::string text = zelvora::testing::streamText(out);
    std::fclose(out);
    return text;
}

TEST(WritePermutationSummary, WritesBothTablesAndTheExperimentwiseThresholds) {
    zelvora::PermutationSummary r{};
    r.fst95[1] = 0.2063f;
    r.fst99[1] = 0.278f;
    r.fst95[2] = 0.0f;
    r.fst99[2] = 0.0f;
    r.theta95[1] = 0.2114f;
    // Three digits before the point, so the expected row shows how the last column takes a wider
    // number: 123.5000.
    r.theta99[1] = 123.5f;
    r.theta95[2] = NAN_FLOAT;
    // A NaN with its sign flipped must still print as plain nan, like the positive one beside it.
    r.theta99[2] = -NAN_FLOAT;
    r.fstExperimentwise95 = 0.95f;
    r.fstExperimentwise99 = 0.99f;
    r.thetaExperimentwise95 = -0.0501f;
    r.thetaExperimentwise99 = -0.0101f;
    const std::string tables = "seg.site#     OFst          95% Fst      99% Fst\n"
                               "     57      0.0873         0.2063     0.2780\n"
                               "     96      0.0000         0.0000     0.0000\n"
                               "seg.site#    OTheta         95% Theta 99% Theta\n"
                               "     57     -0.0308         0.2114   123.5000\n"
                               "     96         nan            nan        nan\n"
                               "Experimentwise thresholds (Churchill and Doerge, 1994)\n"
                               "                     Fst    Theta\n"
                               "Threshold for a=5%    0.9500    -0.0501\n"
                               "Threshold for a=1%    0.9900    -0.0101\n";
    // The same summary is written under two counts: only the completed line may change, while the
    // tables and thresholds stay identical.
    EXPECT_EQ(reportOf(10000, r), "\npermutations completed: 10000 \n" + tables);
    EXPECT_EQ(reportOf(333, r), "\npermutations completed: 333 \n" + tables);
}

} // namespace
