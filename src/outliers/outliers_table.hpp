// The outlier test's table (a row per site in site order) and its summary, the section that
// closes the report and the lines on the console.
#pragma once

#include <cstdio>

#include "base/run_data.hpp"
#include "outliers/outlier_fit.hpp"

namespace zelvora {

// What the summary says besides the fit and the scores.
struct OutlierSummary {
    int nSites = 0;
    int leftOut[6] = {};   // [UncorrectedCase]: sites without an Fst_u, by why
    int unmatchedLines = -1; // lines of the fit-sites file that name no site; -1 without a file
    double qThreshold = 0.05;
    double minHe = 0.1;
};

OutlierSummary summaryOfRun(const SiteSummaries& summaries, int nSites, const OutlierOptions& options, int unmatchedLines);

// The columns chrom (a VCF run's), position, he, t1, t2, fst_u, in_fit, p_right, p_two_sided, q,
// outlier; NA where undefined. False when a write fails.
bool writeOutliersTable(std::FILE* file, const SiteList& sites, const SiteSummaries& summaries,
                        const OutlierScores& scores, int threads);

// The summary's lines, each started by `indent`.
void writeOutlierSummary(std::FILE* out, const char* indent, const OutlierFit& fit, const OutlierScores& scores,
                         const OutlierSummary& summary);

} // namespace zelvora
