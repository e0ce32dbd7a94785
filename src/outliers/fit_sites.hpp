// The sites the genome-wide background is fitted to: every site, every K-th one, or those a file
// names (the sites an LD pruning kept, say).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/run_data.hpp"
#include "outliers/outlier_options.hpp"

namespace zelvora {

struct FitSiteLine {
    std::string contig; // empty for a line of a position alone
    long long position;
};

// The lines of a fit-sites file: CHR<TAB>POS (or blanks between them; more fields are ignored),
// or POS alone; empty lines and lines from '#' skipped. False with the reason (naming the line)
// when it cannot be read or a line is neither.
bool readFitSitesFile(const std::string& path, std::vector<FitSiteLine>& lines, std::string& reason);

// inFit[s] for s 1..nSites: 1 for the sites of the rule. A listed line matches every site at its
// position on its contig; on a text input, whose sites lie on no named contig, a line matches by
// its position alone. Returns the number of lines that name no site of the run.
int markFitSites(const SiteList& sites, const FitSitesRule& rule, const std::vector<FitSiteLine>& lines,
                 std::vector<std::uint8_t>& inFit);

} // namespace zelvora
