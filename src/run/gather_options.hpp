// What `zelvora gather` is asked for: the partials of a split run and the files made of them.
#pragma once

#include <string>
#include <vector>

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
    bool hudson = false;     // Hudson's Fst of every site, window and the whole run
    bool quiet = false;      // taken as run's -q is, so one script's flags serve both; the gather shows no progress
    OutlierOptions outliers; // the outlier test, fitted to the gathered sites
};

} // namespace zelvora
