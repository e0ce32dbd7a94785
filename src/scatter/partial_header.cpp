// A partial's header read and checked: the split, the options, the frame of the data set, and
// every count against what the file can hold before anything is sized to it.
#include "scatter/detail/partial_reading.hpp"

#include <limits>
#include <string_view>

#include "scatter/part_block.hpp"

namespace zelvora {

namespace {

// "windows none", or "windows RULE MIN W FIRST LAST" (version 2: "windows SIZE STEP W FIRST
// LAST"): the rule, the least sites of a window with values, the run's windows and the part's.
bool readWindowsLine(LineReader& in, Partial& partial) {
    std::string_view rest;
    if (!keyedLine(in, "windows", rest)) return false;
    if (rest == "none") return true;
    partial.windows = true;
    if (partial.version == 2) {
        long long size = 0, step = 0;
        if (!parseLong(takeWord(rest, ' '), size) || !parseLong(takeWord(rest, ' '), step) || size < 1 || step < 1 ||
            size > std::numeric_limits<int>::max() || step > std::numeric_limits<int>::max())
            return failAt(in, "the windows' size and step expected");
        partial.windowRule = std::to_string(size) + ":" + std::to_string(step);
    } else {
        partial.windowRule = std::string(takeWord(rest, ' '));
        WindowRule rule;
        std::string reason;
        if (partial.windowRule != "regions" && !parseWindowRule(partial.windowRule, rule, reason))
            return failAt(in, "the windows' rule expected");
        if (!parseInt(takeWord(rest, ' '), partial.minSites, 0)) return failAt(in, "the windows' least sites expected");
    }
    if (!parseInt(takeWord(rest, ' '), partial.nWindows, 0) || !parseInt(takeWord(rest, ' '), partial.firstWindow, 1) ||
        !parseInt(takeWord(rest, ' '), partial.lastWindow, 0) || !rest.empty())
        return failAt(in, "the windows' count and the part's windows expected");
    if (partial.lastWindow > partial.nWindows || partial.lastWindow < partial.firstWindow - 1)
        return failAt(in, "the part's windows are not within the windows");
    if (partial.permutation && !linesFitFile(in, partWindows(partial), sizeof "0\t0\t0\t0\t0\t0"))
        return failAt(in, "more windows than the file has lines");
    return true;
}

// "contig LENGTH BYTES" (version 2: "contig BYTES").
bool readContigLine(LineReader& in, Partial& partial, int c) {
    std::string_view rest;
    if (!keyedLine(in, "contig", rest)) return false;
    long long length = 0;
    if (partial.version > 2 && (!parseLong(takeWord(rest, ' '), length) || length < 0))
        return failAt(in, "a contig's length expected");
    partial.contigLength[static_cast<std::size_t>(c)] = length;
    return parseBytes(in, rest, partial.contigName[static_cast<std::size_t>(c)]);
}

// With a rule of regions: "regions B", then per interval "region START END CHROM NAME", the
// names as BYTES.
bool readRegions(LineReader& in, Partial& partial) {
    BedIntervals& regions = partial.regions;
    regions = BedIntervals{};
    regions.chrom.emplace_back();
    regions.name.emplace_back();
    regions.start.push_back(0);
    regions.end.push_back(0);
    if (partial.windowRule != "regions") return true;
    int count = 0;
    if (!keyedInts(in, "regions", &count, 1, 0)) return false;
    for (int b = 1; b <= count; ++b) {
        std::string_view rest;
        long long start = 0, end = 0;
        if (!keyedLine(in, "region", rest) || !parseLong(takeWord(rest, ' '), start) || !parseLong(takeWord(rest, ' '), end) ||
            start < 0 || end <= start)
            return failAt(in, "an interval's start and end expected");
        const std::string_view length = takeWord(rest, ' ');
        const std::string_view hex = takeWord(rest, ' ');
        std::string chrom, name;
        if (!parseBytes(in, std::string(length) + " " + std::string(hex), chrom) || !parseBytes(in, rest, name)) return false;
        regions.chrom.push_back(chrom);
        regions.name.push_back(name);
        regions.start.push_back(start);
        regions.end.push_back(end);
    }
    return true;
}

// "pairs none", or "pairs Y FIRST LAST": the run's pairs of populations and the part's.
bool readPairsLine(LineReader& in, Partial& partial) {
    std::string_view rest;
    if (!keyedLine(in, "pairs", rest)) return false;
    if (rest == "none") return true;
    partial.pairs = true;
    if (!parseInt(takeWord(rest, ' '), partial.nPairs, 0) || !parseInt(takeWord(rest, ' '), partial.firstPair, 1) ||
        !parseInt(takeWord(rest, ' '), partial.lastPair, 0) || !rest.empty())
        return failAt(in, "the pairs' count and the part's pairs expected");
    if (partial.lastPair > partial.nPairs || partial.lastPair < partial.firstPair - 1)
        return failAt(in, "the part's pairs are not within the pairs");
    if (!linesFitFile(in, partPairs(partial), sizeof "0\t0\t0")) return failAt(in, "more pairs than the file has lines");
    return true;
}

// The header's counts against the file's size, before anything is sized to them: the lines they
// announce, each at least as long as the shortest a part writes, must fit in the file.
bool countsFitFile(LineReader& in, const Partial& partial) {
    const double nPop = partial.nPop;
    const double nBlock = blockSites(partial);
    const double nShuffles = partial.permutation ? partial.nShuffles : 0;
    const double nWindows = partial.windows && partial.permutation ? partWindows(partial) : 0;
    const double nPairs = partial.pairs ? partPairs(partial) : 0;
    const double siteRow = sizeof "0\t0" + 2 * nPop; // "POS\tCONTIG", then "\tCELL" per population
    const double needed = nPop * sizeof "population 1 0" + nBlock * siteRow +
                          (nShuffles > 0 ? nBlock * sizeof "0\t0\t0\t0\t0\t0" + nShuffles * sizeof "0\t0" : 0) +
                          nWindows * sizeof "0\t0\t0\t0\t0\t0" + (nWindows > 0 ? nShuffles * sizeof "0\t0" : 0) +
                          nPairs * sizeof "0\t0\t0";
    if (!linesFitFile(in, needed, 1))
        return failAt(in, "the populations, sites, shuffles, windows and pairs of the header need more lines than "
                          "the file holds");
    // A site row holds a cell of at most a few dozen bytes per population.
    in.lineMax = std::max<std::size_t>(PARTIAL_LINE_MAX, 64 + static_cast<std::size_t>(partial.nPop) * 128);
    return true;
}

// The populations' lines: sample sizes and names, which add up to the records.
bool readPopulations(LineReader& in, Partial& partial) {
    partial.popName.assign(static_cast<std::size_t>(partial.nPop) + 1, std::string());
    partial.sampleSize.assign(static_cast<std::size_t>(partial.nPop) + 1, 0);
    for (int p = 1; p <= partial.nPop; ++p) {
        std::string_view rest;
        if (!keyedLine(in, "population", rest)) return false;
        if (!parseInt(takeWord(rest, ' '), partial.sampleSize[static_cast<std::size_t>(p)], 1))
            return failAt(in, "a sample size expected");
        if (!parseBytes(in, rest, partial.popName[static_cast<std::size_t>(p)])) return false;
        if (partial.popName[static_cast<std::size_t>(p)].size() > POP_NAME_MAX) return failAt(in, "a name too long");
    }
    long long records = 0;
    for (int p = 1; p <= partial.nPop; ++p) records += partial.sampleSize[static_cast<std::size_t>(p)];
    if (records != partial.nLines) return failAt(in, "the sample sizes do not add up to the records");
    const long long pairsOfPopulations = static_cast<long long>(partial.nPop) * (partial.nPop - 1) / 2;
    if (partial.pairs && partial.nPairs != pairsOfPopulations)
        return failAt(in, "the pairs are not those of the populations");
    return true;
}

} // namespace

bool readFrame(LineReader& in, Partial& partial) {
    std::string_view rest;
    if (!keyedLine(in, "options", rest)) return false;
    partial.options = std::string(rest);
    int shuffles = 0;
    if (!keyedInts(in, "test", &shuffles, 1, 0)) return false;
    partial.permutation = shuffles > 0;
    partial.nShuffles = shuffles;
    if (!linesFitFile(in, shuffles, sizeof "0\t0")) return failAt(in, "more shuffles than the file has lines");
    int sites[3] = {};
    if (!keyedInts(in, "sites", sites, 3, 0)) return false;
    partial.nSites = sites[0];
    partial.firstSite = sites[1];
    partial.lastSite = sites[2];
    if (partial.firstSite < 1 || partial.lastSite > partial.nSites || partial.lastSite < partial.firstSite - 1)
        return failAt(in, "the block is not within the sites");
    if (!linesFitFile(in, blockSites(partial), sizeof "0\t0\t0")) return failAt(in, "more sites than the file has lines");
    if (readsShare(partial) && (partial.firstSite != 1 || partial.lastSite != partial.nSites))
        return failAt(in, "a part that read its share holds its own sites, from 1 to their count");
    if (!readWindowsLine(in, partial) || !readPairsLine(in, partial)) return false;
    // A share's windows are of positions or regions, which it reads past its edges as far as they reach.
    if (readsShare(partial) && (partial.pairs || (partial.windows && partial.windowRule.rfind("snps:", 0) == 0)))
        return failAt(in, "a part that read its share holds no pairs and no windows of sites");
    if (!keyedBytes(in, "title", partial.title) ||
        (readsShare(partial) && !keyedBytes(in, "title-end", partial.titleEnd)) ||
        !keyedInts(in, "records", &partial.nLines, 1, 0) ||
        !keyedInts(in, "populations", &partial.nPop, 1, 0))
        return false;
    // Every population holds a record at least.
    if (partial.nPop > partial.nLines) return failAt(in, "more populations than records");
    if (!countsFitFile(in, partial)) return false;
    if (!readPopulations(in, partial)) return false;
    int nContigs = 0;
    if (!keyedInts(in, "contigs", &nContigs, 1, 0)) return false;
    if (!linesFitFile(in, nContigs, sizeof "contig 0")) return failAt(in, "more contigs than the file has lines");
    partial.contigName.assign(nContigs > 0 ? static_cast<std::size_t>(nContigs) + 1 : 0, std::string());
    partial.contigLength.assign(partial.contigName.size(), 0);
    for (int c = 1; c <= nContigs; ++c)
        if (!readContigLine(in, partial, c)) return false;
    // The preamble's line is as long as the unknown characters the part's reading met make it.
    in.lineMax = std::string::npos;
    const bool read = keyedBytes(in, "preamble", partial.preamble);
    in.lineMax = PARTIAL_LINE_MAX;
    if (!read || !readRegions(in, partial)) return false;
    in.inHeader = false;
    return true;
}

} // namespace zelvora
