// What a run's outlier test is asked for: the table, the sites that fit the genome-wide
// background, its trimming, the least expected heterozygosity and the q threshold.
#pragma once

#include <string>

namespace zelvora {

enum class FitSitesKind { All, Every, Listed };

struct FitSitesRule {
    FitSitesKind kind = FitSitesKind::All;
    int every = 1;    // Every: the sites 1, 1 + every, 1 + 2 every, ...
    std::string path; // Listed: a file of CHR<TAB>POS lines
};

struct OutlierOptions {
    std::string tableName; // empty: no outlier test
    double minHe = 0.1;
    double trimLow = 0.05;  // the share of the sorted values below the low trim point
    double trimHigh = 0.05; // and above the high one
    double qThreshold = 0.05;
    std::string fitRuleText = "all"; // as given to --outlier-fit, read by parseFitSitesRule
};

inline bool outliersAsked(const OutlierOptions& options) { return !options.tableName.empty(); }

// "L:R", two shares in [0, 1) whose sum is below 1; false with the reason otherwise.
bool parseOutlierTrim(const std::string& text, double& low, double& high, std::string& reason);

// "all", "every:K" (K >= 1) or "sites:FILE"; false with the reason otherwise.
bool parseFitSitesRule(const std::string& text, FitSitesRule& rule, std::string& reason);

} // namespace zelvora
