// Each window's block-jackknife standard error of theta, where the window holds enough blocks
// for one to mean something.
#pragma once

#include "fstats/block_jackknife.hpp"
#include "tables/sites_table.hpp"
#include "windows/window_layout.hpp"
#include "windows/window_values.hpp"

namespace zelvora {

// Fewer blocks than this leave a window's standard error NA: a spread of a handful of values
// says little of the sampling error.
inline constexpr int WINDOW_JACKKNIFE_MIN_BLOCKS = 20;

// values.thetaSe[w] for every window of the layout: the window's sites that give a theta cut into
// blocks by the rule as if the window were the whole run (its first block starts at its first
// such site; blocks of bp are those of the grid, cut at the window's ends). UNDEFINED with fewer
// than WINDOW_JACKKNIFE_MIN_BLOCKS blocks.
void jackknifeWindows(const WindowLayout& layout, const SitesTableValues& sites, const JackknifeRule& rule,
                      WindowValues& values);

} // namespace zelvora
