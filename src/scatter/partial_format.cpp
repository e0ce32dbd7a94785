#include "scatter/partial_format.hpp"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <sys/stat.h>

#include "base/genotype_codes.hpp"
#include "numeric/undefined_value.hpp"
#include "scatter/part_block.hpp"
#include "scatter/detail/partial_lines.hpp"

namespace zelvora {

namespace {

constexpr char MAGIC[] = "zelvora-partial";
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Text of any bytes as "LENGTH HEX": a title or a name may hold blanks, tabs or any other byte.
void writeBytes(std::FILE* file, const char* key, const std::string& bytes) {
    std::fprintf(file, "%s %zu", key, bytes.size());
    if (!bytes.empty()) std::fputc(' ', file);
    for (unsigned char byte : bytes) {
        std::fputc(HEX_DIGITS[byte >> 4], file);
        std::fputc(HEX_DIGITS[byte & 15], file);
    }
    std::fputc('\n', file);
}

// In hexadecimal, every bit of the float; "nan" for an undefined value.
void writeFloat(std::FILE* file, float value) {
    if (std::isnan(value))
        std::fputs("nan", file);
    else
        std::fprintf(file, "%a", static_cast<double>(value));
}

// A double the same way: every bit of a value the gather writes as computed.
void writeDouble(std::FILE* file, double value) {
    if (std::isnan(value))
        std::fputs("nan", file);
    else
        std::fprintf(file, "%a", value);
}

// The scored individuals, then each allele carried as its letter and copies, with "+" and its
// heterozygotes when there are any, separated by commas ("38,A60+12,G16+12").
void writeCell(std::FILE* file, const int* cell) {
    std::fprintf(file, "%d", cell[0]);
    for (int k = 1; k <= N_ALLELES; ++k) {
        if (cell[k] == 0 && cell[N_ALLELES + k] == 0) continue;
        std::fprintf(file, ",%c%d", ALLELE_LETTERS[k], cell[k]);
        if (cell[N_ALLELES + k] != 0) std::fprintf(file, "+%d", cell[N_ALLELES + k]);
    }
}

int alleleOfLetter(char letter) {
    for (int k = 1; k <= N_ALLELES; ++k)
        if (ALLELE_LETTERS[k] == letter) return k;
    return -1;
}

// A cell as writeCell writes it, of at most `sampleSize` individuals, as diploid genotypes give
// it: two copies per scored individual, an allele's heterozygotes among its copies and the rest of
// them in pairs (its homozygotes).
bool parseCell(std::string_view word, int sampleSize, int* cell) {
    if (!parseInt(takeWord(word, ','), cell[0], 0) || cell[0] > sampleSize) return false;
    long long copies = 0;
    while (!word.empty()) {
        std::string_view item = takeWord(word, ',');
        const int k = item.empty() ? -1 : alleleOfLetter(item[0]);
        if (k < 0 || cell[k] != 0) return false;
        std::string_view number = item.substr(1);
        const std::string_view copiesText = takeWord(number, '+');
        if (!parseInt(copiesText, cell[k], 1)) return false;
        const int& carriers = cell[N_ALLELES + k];
        if (!number.empty() && (!parseInt(number, cell[N_ALLELES + k], 1) || carriers > cell[k])) return false;
        if ((cell[k] - carriers) % 2 != 0) return false;
        copies += cell[k];
    }
    return copies == 2 * static_cast<long long>(cell[0]);
}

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
    if (!readWindowsLine(in, partial) || !readPairsLine(in, partial)) return false;
    if (!keyedBytes(in, "title", partial.title) || !keyedInts(in, "records", &partial.nLines, 1, 0) ||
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

bool readSites(LineReader& in, Partial& partial) {
    const int nBlock = blockSites(partial);
    const std::size_t cells = static_cast<std::size_t>(partial.nPop) + 1;
    const int nContigs = static_cast<int>(partial.contigName.size()) - 1;
    if (!sectionLine(in, "[sites]", nBlock)) return false;
    partial.sitePos.assign(static_cast<std::size_t>(nBlock), 0);
    if (nContigs > 0) partial.contigOf.assign(static_cast<std::size_t>(nBlock), 0);
    partial.counts.assign(static_cast<std::size_t>(nBlock) * cells * ALLELE_CELL, 0);
    for (int b = 0; b < nBlock; ++b) {
        if (!nextLine(in)) return false;
        std::string_view rest = in.line;
        int contig = 0;
        if (!parseInt(takeWord(rest, '\t'), partial.sitePos[static_cast<std::size_t>(b)], std::numeric_limits<int>::min()) ||
            !parseInt(takeWord(rest, '\t'), contig, 0) || contig > std::max(nContigs, 0) || (nContigs > 0) != (contig > 0))
            return failAt(in, "a site's position and contig expected");
        if (nContigs > 0) partial.contigOf[static_cast<std::size_t>(b)] = contig;
        for (int p = 1; p <= partial.nPop; ++p) {
            int* const cell = partial.counts.data() + (static_cast<std::size_t>(b) * cells + static_cast<std::size_t>(p)) * ALLELE_CELL;
            if (!parseCell(takeWord(rest, '\t'), partial.sampleSize[static_cast<std::size_t>(p)], cell))
                return failAt(in, "a population's allele counts expected");
        }
        if (!rest.empty()) return failAt(in, "more cells than populations");
    }
    return true;
}

bool readPermutation(LineReader& in, Partial& partial) {
    const int nBlock = blockSites(partial);
    for (std::vector<float>* points : {&partial.fst95, &partial.fst99, &partial.theta95, &partial.theta99})
        points->assign(static_cast<std::size_t>(nBlock), 0.0f);
    partial.fstAtLeast.assign(static_cast<std::size_t>(nBlock), 0);
    partial.thetaAtLeast.assign(static_cast<std::size_t>(nBlock), 0);
    for (int b = 0; b < nBlock; ++b) {
        if (!nextLine(in)) return false;
        std::string_view rest = in.line;
        const std::size_t at = static_cast<std::size_t>(b);
        if (!parseFloat(takeWord(rest, '\t'), partial.fst95[at]) || !parseFloat(takeWord(rest, '\t'), partial.fst99[at]) ||
            !parseFloat(takeWord(rest, '\t'), partial.theta95[at]) || !parseFloat(takeWord(rest, '\t'), partial.theta99[at]))
            return failAt(in, "a site's points expected");
        if (!parseInt(takeWord(rest, '\t'), partial.fstAtLeast[at], -1) || partial.fstAtLeast[at] > partial.nShuffles ||
            !parseInt(takeWord(rest, '\t'), partial.thetaAtLeast[at], -1) || partial.thetaAtLeast[at] > partial.nShuffles ||
            !rest.empty())
            return failAt(in, "a site's counts of shuffles expected");
    }
    if (!sectionLine(in, "[maxima]", partial.nShuffles)) return false;
    partial.maxFst.assign(static_cast<std::size_t>(partial.nShuffles) + 1, -1.0f);
    partial.maxTheta.assign(static_cast<std::size_t>(partial.nShuffles) + 1, -1.0f);
    for (int n = 1; n <= partial.nShuffles; ++n) {
        if (!nextLine(in)) return false;
        std::string_view rest = in.line;
        if (!parseMaximum(takeWord(rest, '\t'), partial.maxFst[static_cast<std::size_t>(n)]) ||
            !parseMaximum(takeWord(rest, '\t'), partial.maxTheta[static_cast<std::size_t>(n)]) || !rest.empty())
            return failAt(in, "a shuffle's maxima expected (numbers of -1 or more)");
    }
    std::string_view rest;
    if (!keyedLine(in, "seconds", rest)) return false;
    return (parseLong(rest, partial.testSeconds) && partial.testSeconds >= 0 &&
            partial.testSeconds <= PARTIAL_SECONDS_MAX) ||
           failAt(in, "the test's seconds expected (a century at most)");
}

// The part's windows: per window its points and counts, then per shuffle their maxima.
bool readWindows(LineReader& in, Partial& partial) {
    const int nOwn = partWindows(partial);
    if (!sectionLine(in, "[windows]", nOwn)) return false;
    for (std::vector<float>* points :
         {&partial.windowFst95, &partial.windowFst99, &partial.windowTheta95, &partial.windowTheta99})
        points->assign(static_cast<std::size_t>(nOwn), 0.0f);
    partial.windowFstAtLeast.assign(static_cast<std::size_t>(nOwn), 0);
    partial.windowThetaAtLeast.assign(static_cast<std::size_t>(nOwn), 0);
    for (int b = 0; b < nOwn; ++b) {
        if (!nextLine(in)) return false;
        std::string_view rest = in.line;
        const std::size_t at = static_cast<std::size_t>(b);
        if (!parseFloat(takeWord(rest, '\t'), partial.windowFst95[at]) ||
            !parseFloat(takeWord(rest, '\t'), partial.windowFst99[at]) ||
            !parseFloat(takeWord(rest, '\t'), partial.windowTheta95[at]) ||
            !parseFloat(takeWord(rest, '\t'), partial.windowTheta99[at]))
            return failAt(in, "a window's points expected");
        if (!parseInt(takeWord(rest, '\t'), partial.windowFstAtLeast[at], -1) ||
            partial.windowFstAtLeast[at] > partial.nShuffles ||
            !parseInt(takeWord(rest, '\t'), partial.windowThetaAtLeast[at], -1) ||
            partial.windowThetaAtLeast[at] > partial.nShuffles || !rest.empty())
            return failAt(in, "a window's counts of shuffles expected");
    }
    if (!sectionLine(in, "[window-maxima]", partial.nShuffles)) return false;
    partial.windowMaxFst.assign(static_cast<std::size_t>(partial.nShuffles) + 1, -1.0f);
    partial.windowMaxTheta.assign(static_cast<std::size_t>(partial.nShuffles) + 1, -1.0f);
    for (int n = 1; n <= partial.nShuffles; ++n) {
        if (!nextLine(in)) return false;
        std::string_view rest = in.line;
        if (!parseMaximum(takeWord(rest, '\t'), partial.windowMaxFst[static_cast<std::size_t>(n)]) ||
            !parseMaximum(takeWord(rest, '\t'), partial.windowMaxTheta[static_cast<std::size_t>(n)]) || !rest.empty())
            return failAt(in, "a shuffle's window maxima expected (numbers of -1 or more)");
    }
    return true;
}

// The part's pairs, from the section's line already read: per pair its sites, theta and Fst(w),
// and with the test its points and count.
bool readPairs(LineReader& in, Partial& partial) {
    const int nOwn = partPairs(partial);
    std::string_view header = in.line;
    int count = 0;
    if (takeWord(header, ' ') != "[pairs]" || !parseInt(header, count, 0) || count != nOwn)
        return failAt(in, "the pairs' section expected, of the pairs its header says");
    const std::size_t size = static_cast<std::size_t>(nOwn);
    partial.pairSites.assign(size, 0);
    partial.pairTheta.assign(size, 0.0);
    partial.pairFst.assign(size, 0.0);
    for (std::vector<double>* column :
         {&partial.pairHudsonNum, &partial.pairHudsonDen, &partial.pairThetaSe, &partial.pairHudsonSe})
        column->assign(size, 0.0);
    partial.pairHudsonAtLeast.assign(partial.permutation ? size : 0, 0);
    if (partial.permutation) {
        partial.pairTheta95.assign(size, 0.0);
        partial.pairTheta99.assign(size, 0.0);
        partial.pairThetaAtLeast.assign(size, 0);
    }
    for (std::size_t at = 0; at < size; ++at) {
        if (!nextLine(in)) return false;
        std::string_view rest = in.line;
        if (!parseInt(takeWord(rest, '\t'), partial.pairSites[at], 0) || partial.pairSites[at] > partial.nSites ||
            !parseDouble(takeWord(rest, '\t'), partial.pairTheta[at]) ||
            !parseDouble(takeWord(rest, '\t'), partial.pairFst[at]))
            return failAt(in, "a pair's sites, theta and Fst(w) expected");
        if (partial.permutation &&
            (!parseDouble(takeWord(rest, '\t'), partial.pairTheta95[at]) ||
             !parseDouble(takeWord(rest, '\t'), partial.pairTheta99[at]) ||
             !parseInt(takeWord(rest, '\t'), partial.pairThetaAtLeast[at], -1) ||
             partial.pairThetaAtLeast[at] > partial.nShuffles))
            return failAt(in, "a pair's points and count of shuffles expected");
        // Before version 4 a pair's row ends there: no Hudson's Fst, no standard errors.
        if (partial.version < 4) {
            for (std::vector<double>* column :
                 {&partial.pairHudsonNum, &partial.pairHudsonDen, &partial.pairThetaSe, &partial.pairHudsonSe})
                (*column)[at] = UNDEFINED;
            if (partial.permutation) partial.pairHudsonAtLeast[at] = -1;
        } else if (!parseDouble(takeWord(rest, '\t'), partial.pairHudsonNum[at]) ||
            !parseDouble(takeWord(rest, '\t'), partial.pairHudsonDen[at]) ||
            !parseDouble(takeWord(rest, '\t'), partial.pairThetaSe[at]) ||
            !parseDouble(takeWord(rest, '\t'), partial.pairHudsonSe[at]))
            return failAt(in, "a pair's Hudson sums and standard errors expected");
        if (partial.version >= 4 && partial.permutation &&
            (!parseInt(takeWord(rest, '\t'), partial.pairHudsonAtLeast[at], -1) ||
             partial.pairHudsonAtLeast[at] > partial.nShuffles))
            return failAt(in, "a pair's count of shuffles for Hudson's Fst expected");
        if (!rest.empty()) return failAt(in, "more fields than a pair's");
        // A pair is tested when its theta is defined, and only then.
        if (partial.permutation && std::isnan(partial.pairTheta[at]) != (partial.pairThetaAtLeast[at] < 0))
            return failAt(in, "a pair's count of shuffles is -1 where its theta is defined, or the other way round");
    }
    return true;
}

void writeWindowSections(std::FILE* file, const Partial& partial) {
    const int nOwn = partWindows(partial);
    std::fprintf(file, "[windows] %d\n", nOwn);
    for (int b = 0; b < nOwn; ++b) {
        const std::size_t at = static_cast<std::size_t>(b);
        for (float point :
             {partial.windowFst95[at], partial.windowFst99[at], partial.windowTheta95[at], partial.windowTheta99[at]}) {
            writeFloat(file, point);
            std::fputc('\t', file);
        }
        std::fprintf(file, "%d\t%d\n", partial.windowFstAtLeast[at], partial.windowThetaAtLeast[at]);
    }
    std::fprintf(file, "[window-maxima] %d\n", partial.nShuffles);
    for (int n = 1; n <= partial.nShuffles; ++n) {
        writeFloat(file, partial.windowMaxFst[static_cast<std::size_t>(n)]);
        std::fputc('\t', file);
        writeFloat(file, partial.windowMaxTheta[static_cast<std::size_t>(n)]);
        std::fputc('\n', file);
    }
}

void writePairsSection(std::FILE* file, const Partial& partial) {
    const int nOwn = partPairs(partial);
    std::fprintf(file, "[pairs] %d\n", nOwn);
    for (int b = 0; b < nOwn; ++b) {
        const std::size_t at = static_cast<std::size_t>(b);
        std::fprintf(file, "%d\t", partial.pairSites[at]);
        writeDouble(file, partial.pairTheta[at]);
        std::fputc('\t', file);
        writeDouble(file, partial.pairFst[at]);
        if (partial.permutation) {
            std::fputc('\t', file);
            writeDouble(file, partial.pairTheta95[at]);
            std::fputc('\t', file);
            writeDouble(file, partial.pairTheta99[at]);
            std::fprintf(file, "\t%d", partial.pairThetaAtLeast[at]);
        }
        for (const std::vector<double>* column :
             {&partial.pairHudsonNum, &partial.pairHudsonDen, &partial.pairThetaSe, &partial.pairHudsonSe}) {
            std::fputc('\t', file);
            writeDouble(file, (*column)[at]);
        }
        if (partial.permutation) std::fprintf(file, "\t%d", partial.pairHudsonAtLeast[at]);
        std::fputc('\n', file);
    }
}

void writeRegions(std::FILE* file, const BedIntervals& regions) {
    std::fprintf(file, "regions %d\n", regions.count());
    for (int b = 1; b <= regions.count(); ++b) {
        const std::size_t at = static_cast<std::size_t>(b);
        std::fprintf(file, "region %" PRId64 " %" PRId64 " ", regions.start[at], regions.end[at]);
        // The name's bytes end the line: the chrom's are written as a key of their own would be.
        std::string chrom = std::to_string(regions.chrom[at].size()) + " ";
        for (unsigned char byte : regions.chrom[at]) {
            chrom += HEX_DIGITS[byte >> 4];
            chrom += HEX_DIGITS[byte & 15];
        }
        writeBytes(file, chrom.c_str(), regions.name[at]);
    }
}

} // namespace

bool writePartial(std::FILE* file, const Partial& partial) {
    std::fprintf(file, "%s %d\n", MAGIC, PARTIAL_FORMAT_VERSION);
    std::fprintf(file, "part %d %d\n", partial.part, partial.nParts);
    std::fprintf(file, "input %016" PRIx64 "\n", partial.inputDigest);
    std::fprintf(file, "options %s\n", partial.options.c_str());
    std::fprintf(file, "test %d\n", partial.permutation ? partial.nShuffles : 0);
    std::fprintf(file, "sites %d %d %d\n", partial.nSites, partial.firstSite, partial.lastSite);
    if (partial.windows)
        std::fprintf(file, "windows %s %d %d %d %d\n", partial.windowRule.c_str(), partial.minSites, partial.nWindows,
                     partial.firstWindow, partial.lastWindow);
    else
        std::fprintf(file, "windows none\n");
    if (partial.pairs)
        std::fprintf(file, "pairs %d %d %d\n", partial.nPairs, partial.firstPair, partial.lastPair);
    else
        std::fprintf(file, "pairs none\n");
    writeBytes(file, "title", partial.title);
    std::fprintf(file, "records %d\n", partial.nLines);
    std::fprintf(file, "populations %d\n", partial.nPop);
    for (int p = 1; p <= partial.nPop; ++p) {
        char key[32];
        std::snprintf(key, sizeof key, "population %d", partial.sampleSize[static_cast<std::size_t>(p)]);
        writeBytes(file, key, partial.popName[static_cast<std::size_t>(p)]);
    }
    const int nContigs = partial.contigName.empty() ? 0 : static_cast<int>(partial.contigName.size()) - 1;
    std::fprintf(file, "contigs %d\n", nContigs);
    for (int c = 1; c <= nContigs; ++c) {
        const std::size_t at = static_cast<std::size_t>(c);
        const std::string key = "contig " + std::to_string(at < partial.contigLength.size() ? partial.contigLength[at] : 0);
        writeBytes(file, key.c_str(), partial.contigName[at]);
    }
    writeBytes(file, "preamble", partial.preamble);
    if (partial.windows && partial.windowRule == "regions") writeRegions(file, partial.regions);
    const int nBlock = blockSites(partial);
    const std::size_t cells = static_cast<std::size_t>(partial.nPop) + 1;
    std::fprintf(file, "[sites] %d\n", nBlock);
    for (int b = 0; b < nBlock; ++b) {
        const std::size_t at = static_cast<std::size_t>(b);
        std::fprintf(file, "%d\t%d", partial.sitePos[at], partial.contigOf.empty() ? 0 : partial.contigOf[at]);
        for (int p = 1; p <= partial.nPop; ++p) {
            std::fputc('\t', file);
            writeCell(file, partial.counts.data() + (at * cells + static_cast<std::size_t>(p)) * ALLELE_CELL);
        }
        std::fputc('\n', file);
    }
    if (partial.permutation) {
        std::fprintf(file, "[permutation] %d\n", partial.nShuffles);
        for (int b = 0; b < nBlock; ++b) {
            const std::size_t at = static_cast<std::size_t>(b);
            for (float point : {partial.fst95[at], partial.fst99[at], partial.theta95[at], partial.theta99[at]}) {
                writeFloat(file, point);
                std::fputc('\t', file);
            }
            std::fprintf(file, "%d\t%d\n", partial.fstAtLeast[at], partial.thetaAtLeast[at]);
        }
        std::fprintf(file, "[maxima] %d\n", partial.nShuffles);
        for (int n = 1; n <= partial.nShuffles; ++n) {
            writeFloat(file, partial.maxFst[static_cast<std::size_t>(n)]);
            std::fputc('\t', file);
            writeFloat(file, partial.maxTheta[static_cast<std::size_t>(n)]);
            std::fputc('\n', file);
        }
        std::fprintf(file, "seconds %lld\n", partial.testSeconds);
        if (partial.windows) writeWindowSections(file, partial);
    }
    if (partial.pairs) writePairsSection(file, partial);
    std::fprintf(file, "end\n");
    return std::ferror(file) == 0;
}

bool readPartial(std::FILE* file, Partial& partial, PartialFault& fault, bool headerOnly) {
    fault.text[0] = '\0';
    LineReader in{file, fault};
    // Every count of the header is checked against what the file can hold; a stream's size is
    // not known, and its counts are checked against the lines as they come.
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) in.fileBytes = info.st_size;
    partial = Partial{};
    std::string_view rest;
    if (!nextLine(in)) return false;
    rest = in.line;
    if (takeWord(rest, ' ') != MAGIC || !parseInt(rest, partial.version, 0))
        return failAt(in, "not the first line of a partial (zelvora-partial VERSION)");
    if (partial.version < PARTIAL_FORMAT_OLDEST || partial.version > PARTIAL_FORMAT_VERSION) {
        std::snprintf(fault.text, sizeof fault.text, "it is of format version %d; this program reads versions %d to %d",
                      partial.version, PARTIAL_FORMAT_OLDEST, PARTIAL_FORMAT_VERSION);
        return false;
    }
    int part[2] = {};
    if (!keyedInts(in, "part", part, 2, 1)) return false;
    partial.part = part[0];
    partial.nParts = part[1];
    if (partial.part > partial.nParts || partial.nParts > PARTS_MAX)
        return failAt(in, "the part is past the number of parts, or they are more than a run is split into");
    if (!keyedLine(in, "input", rest)) return false;
    char* end = nullptr;
    const std::string digest(rest);
    partial.inputDigest = std::strtoull(digest.c_str(), &end, 16);
    if (digest.size() != 16 || end != digest.c_str() + digest.size()) return failAt(in, "the input's digest expected");
    if (!readFrame(in, partial)) return false;
    partial.headerDigest = in.headerDigest;
    if (headerOnly) return true;
    if (!readSites(in, partial)) return false;
    if (!nextLine(in)) return false;
    rest = in.line;
    const std::string_view section = takeWord(rest, ' ');
    if (partial.permutation) {
        int count = 0;
        if (section != "[permutation]" || !parseInt(rest, count, 1) || count != partial.nShuffles)
            return failAt(in, "the test's section expected, of the shuffles its header says");
        partial.permutationLine = in.number;
        if (!readPermutation(in, partial)) return false;
        if (partial.windows && !readWindows(in, partial)) return false;
        if (!nextLine(in)) return false;
    }
    if (partial.pairs && (!readPairs(in, partial) || !nextLine(in))) return false;
    if (in.line != "end") return failAt(in, "\"end\" expected");
    if (moreAfterLine(in)) return failAt(in, "more after the last line");
    return true;
}

} // namespace zelvora
