// The windows table: one tab-separated row per window that holds a site, with its bounds, its
// theta and mean Fst(w), and the permutation test's points, p-values and q-values when it ran.
#pragma once

#include <cstdio>

#include "base/run_data.hpp"
#include "permutation/permutation_summary.hpp"
#include "windows/window_layout.hpp"
#include "windows/window_values.hpp"

namespace zelvora {

// Writes the header and one row per window; `summary` is null when the test did not run, and
// the q-values are worked out here over the windows. `contigs` names the chrom column of a run
// from VCF (empty for a text input). False when a write fails.
bool writeWindowsTable(std::FILE* file, const WindowLayout& layout, const SiteContigs& contigs,
                       const WindowValues& values, const PermutationSummary* summary);

} // namespace zelvora
