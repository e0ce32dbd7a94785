// Windows of a number of consecutive sites: K sites of a contig, one window starting every STEP
// sites, its bounds the positions of its first and last site.
#pragma once

#include <string>

#include "base/run_data.hpp"
#include "windows/window_layout.hpp"

namespace zelvora {

// Lays out rule.size sites every rule.step sites, contig by contig. A contig's last window may
// hold fewer sites (those left), and no window starts once one has reached the contig's last
// site. False, with the reason in `fault`, when a contig's sites are not all together.
bool layOutSiteWindows(const SiteList& sites, const WindowRule& rule, WindowLayout& layout, std::string& fault);

} // namespace zelvora
