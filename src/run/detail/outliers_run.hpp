// The outlier test of a `zelvora run` or `zelvora gather`: its fit-sites file read
// and its table opened before the report, the fit made once the report pass has left the sites'
// values, its section closing the report and its table written with the run's others.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/exit_status.hpp"
#include "base/file_commit.hpp"
#include "base/run_data.hpp"
#include "base/whole_file.hpp"
#include "outliers/fit_sites.hpp"
#include "outliers/outlier_fit.hpp"
#include "outliers/outlier_options.hpp"
#include "outliers/outliers_table.hpp"

namespace zelvora {

struct OutliersRun {
    WholeFile table;
    std::vector<FitSiteLine> listed; // a fit-sites file's lines
    OutlierFit fit;
    OutlierScores scores;
    OutlierSummary summary;
    bool fitted = false;
    std::string refusal; // why the fit could not be made
};

// Before the input is read: a fit-sites file that cannot be opened (absent, a directory, not
// readable) is refused at once, status 1, as a population map or targets file is; the failure,
// with its reason, if any. Nothing when none is named.
Failure checkFitSitesFile(const OutlierOptions& options);

// Before the report is opened: the fit-sites file read, the table's name checked against the
// input's and the report's and its file made; the failure, with its reason, if any. Nothing
// when no outlier test is asked for. `tables` are the names of the other tables asked for, which
// this one must not be.
Failure openOutliers(OutliersRun& run, const OutlierOptions& options, const char* inName, const char* outName,
                     const std::vector<std::string>& tables);

// The fit and the scores of every site, from the report pass's values; false when the fit cannot
// be made (the reason on the console). Its summary goes to the console.
bool fitOutliers(OutliersRun& run, const OutlierOptions& options, const RunData& tables, int threads);

// The section closing the report, once the run is complete.
void writeOutliersSection(const OutliersRun& run, std::FILE* report);

// The table written into its new file and added to `commit`, which names it together with the
// run's other files.
void writeOutliers(OutliersRun& run, const RunData& tables, int threads, FileCommit& commit);

} // namespace zelvora
