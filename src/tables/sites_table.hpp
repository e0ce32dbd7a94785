// The sites table: one tab-separated row per site with its Fst(w), theta and
// share, and the permutation test's thresholds, p-values and q-values when it ran.
#pragma once

#include <cstdio>

#include "input/tables.hpp"

namespace zelvora {

// The values of the permutation columns; UNDEFINED (or a NaN float) where a value is not defined.
struct SitePermutationValues {
    Slots<float, MAX_SITES> fst95; // the site's 95% and 99% points, as in the report
    Slots<float, MAX_SITES> fst99;
    Slots<float, MAX_SITES> theta95;
    Slots<float, MAX_SITES> theta99;
    SiteValues fstP; // per-site permutation p-values
    SiteValues thetaP;
    SiteValues fstPExperimentwise; // single-step maxT p-values
    SiteValues thetaPExperimentwise;
    float fstExperimentwise95; // the experimentwise thresholds, repeated on every row
    float fstExperimentwise99;
    float thetaExperimentwise95;
    float thetaExperimentwise99;
};

// Everything the sites table shows, one slot per site; UNDEFINED where a value is not defined.
struct SitesTableValues {
    int nSites;
    Slots<int, MAX_SITES> sitePos;
    SiteValues fstW;
    SiteValues theta;
    SiteValues fstWSharePct; // the site's share of the overall Fst(w), in percent
    bool permutationRan;     // only then are the permutation columns written
    SitePermutationValues permutation;
};

// Writes the header and one row per site; the q-values are worked out here from the
// p-values. False when a write fails.
bool writeSitesTable(std::FILE* file, const SitesTableValues& values);

} // namespace zelvora
