// Windows given as the intervals of a BED file: one window per interval, in the file's order, its
// bounds as the file gives them (0-based, half-open: start 0 end 100 is positions 1 to 100).
// Intervals may overlap, nest and come in any order; an interval without a site keeps its row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/run_data.hpp"
#include "windows/window_layout.hpp"

namespace zelvora {

// The intervals as read, from 1 in the file's order.
struct BedIntervals {
    std::vector<std::string> chrom; // [b]
    std::vector<std::int64_t> start;
    std::vector<std::int64_t> end;
    std::vector<std::string> name;  // [b]: empty when the line has none
    int count() const { return static_cast<int>(chrom.size()) - 1; }
};

// The intervals of a BED file: chrom, start, end and an optional name, separated by tabs (or by
// blanks where a line has no tab; further columns ignored); blank lines and those starting with
// "#", "track" or "browser" are skipped. False, with the reason in `fault`, when the file cannot
// be read, a line has no whole numbers for start and end, or its end is not past its start.
bool readBedFile(const std::string& path, BedIntervals& intervals, std::string& fault);

// The windows of the intervals over the sites of a VCF run. The layout's windows are those with
// a site, numbered by their first site (then their last, then their line), so that a part of a
// split run owns a run of them; layout.regions keeps every interval's row in the file's order.
// `missingContigs` counts the intervals on a contig the data lack, `missingNames` names the
// first few of those contigs. False, with the reason, for a text input (no contigs) or sites
// out of order.
bool layOutRegionWindows(const SiteList& sites, const BedIntervals& intervals, WindowLayout& layout,
                         int& missingContigs, std::string& missingNames, std::string& fault);

} // namespace zelvora
