// `zelvora gather PARTIALS... REPORT`: the partial results of a run split over jobs (`zelvora run
// --part K/N --partial FILE`) checked to be one whole set and made the report and tables the run
// over all sites would have written.
#pragma once

#include <string>
#include <vector>

#include "cli/command_action.hpp"
#include "outliers/outlier_options.hpp"

namespace zelvora {

struct GatherOptions {
    std::vector<std::string> partialNames;
    std::string reportName;
    std::string sitesTableName;   // empty when no sites table is asked for
    std::string allelesTableName; // empty when no alleles table is asked for
    std::string windowsTableName; // empty when no windows table is asked for (the parts ran with --windows)
    std::string pairsTableName;   // empty when no pairs table is asked for (the parts ran with --pairs)
    std::string distancesPath;    // isolation by distance over the gathered pairs; empty: none
    bool ibdLog = false;
    bool hudson = false;          // Hudson's Fst of every site, window and the whole run
    bool quiet = false;           // taken as run's -q is, so one script's flags serve both; the gather shows no progress
    OutlierOptions outliers;      // the outlier test, fitted to the gathered sites
};

// Declares `gather` and its arguments into `options`; once parsed, `action` carries it out.
void addGatherCommand(CLI::App& app, GatherOptions& options, CommandAction& action);

// Carries out a parsed `gather`; returns the exit status, as the split run's would be.
int gatherFromCommandLine(const GatherOptions& options);

} // namespace zelvora
