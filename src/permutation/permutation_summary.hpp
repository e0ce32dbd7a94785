// What the permutation test found, per site and over all sites, for the tables.
#pragma once

#include "base/run_data.hpp"

namespace zelvora {

// A NaN (or UNDEFINED) where a value is not defined.
struct PermutationSummary {
    Slots<float, MAX_SITES> fst95; // each site's 95% and 99% points, as in the report
    Slots<float, MAX_SITES> fst99;
    Slots<float, MAX_SITES> theta95;
    Slots<float, MAX_SITES> theta99;
    SiteValues fstP; // per-site permutation p-values (p_values.hpp)
    SiteValues thetaP;
    SiteValues fstPExperimentwise; // single-step maxT p-values
    SiteValues thetaPExperimentwise;
    float fstExperimentwise95; // the experimentwise thresholds of the report
    float fstExperimentwise99;
    float thetaExperimentwise95;
    float thetaExperimentwise99;
};

} // namespace zelvora
