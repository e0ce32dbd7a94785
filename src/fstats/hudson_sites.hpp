// Hudson's Fst of every site over all populations: the pairs' numerators and denominators
// (hudson.hpp) averaged over the pairs of populations both scored there, so that two
// populations give their pair's values and the genome-wide value, the ratio of the summed
// averages, is a ratio of averages over pairs and sites. A summary of the pairwise estimator for
// more than two populations, not a published multi-population form.
#pragma once

#include <vector>

#include "fstats/site_pass.hpp"
#include "base/run_data.hpp"

namespace zelvora {

struct HudsonSites {
    std::vector<double> num; // [s]: the mean N over the site's scored pairs; NaN where none
    std::vector<double> den; // [s]: the mean D
};

// Each site's values from `source` on `threads` threads (the same values on any number).
void hudsonOverSites(const RunData& tables, const SiteSource& source, int threads, HudsonSites& hudson);

// Site s's Hudson's Fst: num / den, NaN where den is not above 0.
double hudsonFstAt(const HudsonSites& hudson, int s);

// The genome-wide value: sum of num over sum of den, in site order, over the sites with den > 0.
double hudsonOverall(const HudsonSites& hudson);

} // namespace zelvora
