// The overall theta's block-jackknife standard error, and the report's line that gives it.
#pragma once

#include <cstdio>

#include "fstats/block_jackknife.hpp"
#include "base/run_data.hpp"

namespace zelvora {

// The blocks of the overall theta over the run's sites as the report pass left them: a site is
// informative where an allele varies and its components are finite (those the overall sums
// take); its numerator a, its denominator a + b + c.
RatioBlocks overallThetaBlocks(const RunData& tables, const JackknifeRule& rule);

// Site s's contig (0 for a text input, whose sites lie on one sequence).
inline int contigNumberOf(const SiteList& sites, int s) {
    return sites.contigs.ofSite.empty() ? 0 : sites.contigs.ofSite[static_cast<std::size_t>(s)];
}

// The report's line after the overall values: the standard error, the 95% interval and the
// blocks it was made of ("nan" where fewer than two blocks leave it undefined).
void writeOverallJackknife(std::FILE* out, const RunData& tables, const JackknifeRule& rule);

} // namespace zelvora
