// The stored shuffle values turned into per-site and experimentwise thresholds.
#pragma once

#include "input/tables.hpp"
#include "permutation/permutation_constants.hpp"
#include "permutation/result_store.hpp"

namespace zelvora {

struct PermutationResults {
    ResultStore store;
    Slots<float, N_PERMUTATIONS> maxFst;   // per shuffle, the largest site value; -1 when none
    Slots<float, N_PERMUTATIONS> maxTheta;
    Slots<float, N_PERMUTATIONS> fstColumn;
    Slots<float, N_PERMUTATIONS> thetaColumn;
    Slots<float, MAX_SITES> fst95;
    Slots<float, MAX_SITES> fst99;
    Slots<float, MAX_SITES> theta95;
    Slots<float, MAX_SITES> theta99;
    SiteValues fstP; // per site, the permutation p-values of the observed values
    SiteValues thetaP;
    SiteValues fstPExperimentwise;
    SiteValues thetaPExperimentwise;
};

// Reads the result files back and fills the four per-site threshold tables and the p-values
// of the observed values (from the maxima, in whatever order they stand), site by site.
// False when a result file cannot be read back in full.
bool computeSiteThresholds(PermutationResults& results);

} // namespace zelvora
