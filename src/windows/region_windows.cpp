/*
 * Reads BED lines into rows numbered from 1 and turns those rows into windows over a run's sites.
 * readBedFile puts an empty row at index 0 before the file's rows; layOutRegionWindows then finds
 * each interval's run of sites by binary search among its contig's positions. Intervals with a
 * site are sorted and numbered as windows, while those without one keep window 0 in
 * layout.regions. The search needs each contig's sites together and in order, so the order check
 * comes first.
 */
#include "windows/region_windows.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <numeric>

namespace zelvora {

namespace {

// A line's fields: split at tabs, or at runs of blanks where it has no tab.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    const bool tabs = line.find('\t') != std::string::npos;
    std::size_t from = 0;
    // With tabs, from may equal the line's length once more, so a trailing tab gives an empty last
    // field and "a\t\tb" gives three fields. With blanks, empty fields are dropped.
    while (from <= line.size()) {
        // find_first_not_of gives npos when only blanks are left; the minimum brings that back to
        // the line's end, where substr is valid and the loop can stop.
        if (!tabs) from = std::min(line.size(), line.find_first_not_of(' ', from));
        std::size_t to = line.find(tabs ? '\t' : ' ', from);
        if (to == std::string::npos) to = line.size();
        if (tabs || to > from) fields.push_back(line.substr(from, to - from));
        from = to + 1;
    }
    return fields;
}

bool readCoordinate(const std::string& text, std::int64_t& value) {
    const char* const last = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), last, value);
    // The whole text must be consumed, so "12x" fails, as do a leading blank or plus sign and a
    // number too large for 64 bits. The value may have been written even when the result is false.
    return !text.empty() && read.ec == std::errc{} && read.ptr == last && value >= 0 && value <= WINDOW_LENGTH_MAX;
}

bool skipped(const std::string& line) {
    // The blank test comes first because line[0] needs a line that is not empty. rfind with
    // position 0 is a plain prefix test.
    return line.find_first_not_of(" \t") == std::string::npos || line[0] == '#' || line.rfind("track", 0) == 0 ||
           line.rfind("browser", 0) == 0;
}

// The first and last site of each contig, by its number.
struct ContigRun {
    int first;
    int last;
};

std::map<std::string, ContigRun> contigRuns(const SiteList& sites) {
    std::map<std::string, ContigRun> runs;
    for (int s = 1; s <= sites.nSites; ++s) {
        const std::string name = contigOf(sites.contigs, s);
        // try_emplace keeps the entry made at the contig's first site, and each later site only
        // moves `last`. With sites 1 to 3 on one contig and 4 to 5 on the next, the runs are {1,
        // 3} and {4, 5}.
        auto [found, added] = runs.try_emplace(name, ContigRun{s, s});
        found->second.last = s;
    }
    return runs;
}

// Copies row b with its window number, 0 for an interval that has no site.
void addRow(const BedIntervals& intervals, int b, int window, WindowLayout::RegionRows& rows) {
    const std::size_t at = static_cast<std::size_t>(b);
    rows.chrom.push_back(intervals.chrom[at]);
    rows.start.push_back(intervals.start[at]);
    rows.end.push_back(intervals.end[at]);
    rows.name.push_back(intervals.name[at]);
    rows.window.push_back(window);
}

} // namespace

bool readBedFile(const std::string& path, BedIntervals& intervals, std::string& fault) {
    std::ifstream in(path);
    if (!in) {
        fault = "The file " + path + " could not be opened";
        return false;
    }
    // Row 0 is a filler, so that rows count from 1 and count() is 0 for a file without intervals.
    // A later fault leaves the rows read so far in place.
    intervals = BedIntervals{};
    intervals.chrom.emplace_back();
    intervals.start.push_back(0);
    intervals.end.push_back(0);
    intervals.name.emplace_back();
    std::string line;
    // Skipped lines are counted too, so a message names the line as an editor shows it.
    for (long long number = 1; std::getline(in, line); ++number) {
        // A carriage return left by CRLF line ends would otherwise stick to the last field and
        // make an end such as "100\r" fail as a number.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (skipped(line)) continue;
        const std::vector<std::string> fields = fieldsOf(line);
        std::int64_t start = 0, end = 0;
        const std::string where = path + " line " + std::to_string(number) + ": ";
        if (fields.size() < 3 || fields[0].empty() || !readCoordinate(fields[1], start) || !readCoordinate(fields[2], end)) {
            fault = where + "chrom, start and end expected, start and end whole numbers from 0 to " +
                    std::to_string(WINDOW_LENGTH_MAX);
            return false;
        }
        if (end <= start) {
            fault = where + "the end (" + fields[2] + ") is not past the start (" + fields[1] + ")";
            return false;
        }
        intervals.chrom.push_back(fields[0]);
        intervals.start.push_back(start);
        intervals.end.push_back(end);
        intervals.name.push_back(fields.size() > 3 ? fields[3] : std::string());
    }
    // getline ends the loop both at the end of the file and on a read error; only bad() tells the
    // second apart.
    if (in.bad()) {
        fault = "The file " + path + " could not be read";
        return false;
    }
    return true;
}

bool layOutRegionWindows(const SiteList& sites, const BedIntervals& intervals, WindowLayout& layout,
                         int& missingContigs, std::string& missingNames, std::string& fault) {
    if (sites.contigs.ofSite.empty()) {
        fault = "--regions needs the sites' contigs: those of an input file have none (a VCF or a PLINK set has them)";
        return false;
    }
    if (!checkWindowSiteOrder(sites, "--regions", fault)) return false;
    layout = WindowLayout{};
    layout.rule.kind = WindowKind::Regions;
    const std::map<std::string, ContigRun> runs = contigRuns(sites);
    // Each interval's sites: positions start + 1 to end of its contig, found by halving.
    const int nIntervals = intervals.count();
    // Sites count from 1, so a first site of 0 marks an interval whose contig was not found.
    std::vector<int> first(static_cast<std::size_t>(nIntervals) + 1, 0), last(first);
    missingContigs = 0;
    missingNames.clear();
    for (int b = 1; b <= nIntervals; ++b) {
        const std::size_t at = static_cast<std::size_t>(b);
        const auto run = runs.find(intervals.chrom[at]);
        if (run == runs.end()) {
            // The count is compared before it grows, so the first three such intervals add their
            // names and the later ones are only counted.
            if (missingContigs++ < 3) missingNames += (missingNames.empty() ? "" : ", ") + intervals.chrom[at];
            continue;
        }
        const int* const from = sites.sitePos.data() + run->second.first;
        const int* const to = sites.sitePos.data() + run->second.last + 1;
        // The first site past `start`, as a BED start is 0-based. With sites 1 to 3 at 50, 100 and
        // 101, the interval 50 to 100 gives first 2 and last 2. The interval 60 to 90 gives first
        // 2 and last 1, which means no site.
        first[at] = static_cast<int>(std::upper_bound(from, to, intervals.start[at]) - sites.sitePos.data());
        last[at] = static_cast<int>(std::upper_bound(from, to, intervals.end[at]) - sites.sitePos.data()) - 1;
    }
    std::vector<int> order;
    for (int b = 1; b <= nIntervals; ++b)
        if (first[static_cast<std::size_t>(b)] > 0 && first[static_cast<std::size_t>(b)] <= last[static_cast<std::size_t>(b)])
            order.push_back(b);
    // The stable sort leaves intervals with the same first and last site in the file's order.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        const std::size_t a = static_cast<std::size_t>(x), b = static_cast<std::size_t>(y);
        return first[a] != first[b] ? first[a] < first[b] : last[a] < last[b];
    });
    for (std::vector<std::int64_t>* bounds : {&layout.start, &layout.end}) bounds->assign(order.size() + 1, 0);
    for (std::vector<int>* slot : {&layout.contig, &layout.firstSite, &layout.lastSite}) slot->assign(order.size() + 1, 0);
    std::vector<int> windowOf(static_cast<std::size_t>(nIntervals) + 1, 0);
    for (const int b : order) {
        const int w = ++layout.nWindows;
        const std::size_t at = static_cast<std::size_t>(b), slot = static_cast<std::size_t>(w);
        windowOf[at] = w;
        layout.contig[slot] = sites.contigs.ofSite[static_cast<std::size_t>(first[at])];
        // The bounds are the file's own, not the positions of the window's first and last site.
        layout.start[slot] = intervals.start[at];
        layout.end[slot] = intervals.end[at];
        layout.firstSite[slot] = first[at];
        layout.lastSite[slot] = last[at];
    }
    // Starts at 0 so that the filler row is copied too and layout.regions keeps the same row
    // numbers as the intervals.
    for (int b = 0; b <= nIntervals; ++b) addRow(intervals, b, windowOf[static_cast<std::size_t>(b)], layout.regions);
    // The test reads these where the windows make one chain (none nested in another).
    fillSiteRuns(layout, sites.nSites);
    return true;
}

} // namespace zelvora
