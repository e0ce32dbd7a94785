// The partial result of one part of a split run: a line-based text file, versioned, that holds
// what the gather cannot work out again (docs/partial-format.md describes it line by line).
//
// A part holds the frame of the data set (title, populations, contigs), the same in every part,
// and for its block of sites the allele counts of each population, from which the gather makes
// the F-statistics report as the run makes it; with the permutation test, per site its points
// and the shuffles that reach the observed value, and per shuffle the block's maxima.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/exit_status.hpp"
#include "base/run_data.hpp"
#include "windows/region_windows.hpp"

namespace zelvora {

// The version this program writes; a partial of a version it does not read is refused.
inline constexpr int PARTIAL_FORMAT_VERSION = 5;
// The oldest version still read (its windows are sliding windows of positions, unclipped).
inline constexpr int PARTIAL_FORMAT_OLDEST = 2;

// A population's cell of counts at a site: slot 0 its scored individuals, 1..N_ALLELES the gene
// copies of each allele, N_ALLELES + k the heterozygotes carrying allele k: the allele table's
// numbers as whole numbers, from which its frequencies are made again bit for bit.
inline constexpr int ALLELE_CELL = 1 + 2 * N_ALLELES;

struct Partial {
    int version = PARTIAL_FORMAT_VERSION;
    int part = 0;   // K of "K/N"
    int nParts = 0; // N
    std::uint64_t inputDigest = 0; // of everything the part read (run_digest.hpp)
    std::string options;           // the options that change results, in one canonical line
    // A part that read only its share of the input (a range of its records): the share's edges,
    // "start", "end" or a place its index gave, the same for neighbouring parts. Its sites are its
    // own, numbered from 1, its contigs those it met, and its title's end apart (the gather makes
    // the title of the whole data set). Empty: a part that read the whole input ("range all").
    std::string rangeFrom, rangeTo;
    std::string titleEnd;
    int nSites = 0;                // the whole run's
    int firstSite = 1;             // the part's block
    int lastSite = 0;
    // The frame of the data set, the same in every part.
    std::string title; // as held, with its line feed
    int nLines = 0;
    int nPop = 0;
    std::vector<std::string> popName; // [p] from 1
    std::vector<int> sampleSize;      // [p] from 1
    std::vector<std::string> contigName; // [c] from 1; empty for a text input
    std::vector<long long> contigLength; // [c]: as the VCF header gives it, 0 where none
    std::string preamble; // what the report holds before the F-statistics (part 1's only)
    // The block, site s at [s - firstSite].
    std::vector<int> sitePos;
    std::vector<int> contigOf; // empty for a text input
    std::vector<int> counts;   // [((s - firstSite) * (nPop + 1) + p) * ALLELE_CELL + slot]
    // Not read: a part's cells made site by site as they are written, in place of `counts`, so
    // that a part never holds its block's cells all at once (they outweigh its genotypes). Fills
    // the (nPop + 1) * ALLELE_CELL cells of site [at], population 1 first.
    std::function<void(std::size_t at, int* cells)> cellsOfSite;
    // The permutation test, when it ran.
    bool permutation = false;
    int nShuffles = 0;
    std::vector<float> fst95, fst99, theta95, theta99; // [s - firstSite]
    std::vector<int> fstAtLeast, thetaAtLeast;         // shuffles reaching the observed value; -1 undefined
    std::vector<float> maxFst, maxTheta;               // [n] from 1: the block's largest value of shuffle n
    long long testSeconds = 0;                         // the part's test, from start to end
    // The windows, when asked for: the run's count, and the part's own, those whose first site
    // is in its block (windows firstWindow..lastWindow); with the test, their points, counts and
    // per shuffle their maxima, as for the sites.
    bool windows = false;
    std::string windowRule; // as windowRuleText gives it: "SIZE:STEP", "snps:K:STEP" or "regions"
    int minSites = 0;
    BedIntervals regions;   // a rule of regions: the intervals
    int nWindows = 0;
    int firstWindow = 1;
    int lastWindow = 0;
    std::vector<float> windowFst95, windowFst99, windowTheta95, windowTheta99; // [w - firstWindow]
    std::vector<int> windowFstAtLeast, windowThetaAtLeast;
    std::vector<float> windowMaxFst, windowMaxTheta; // [n] from 1
    // The pairs of populations, when asked for: the run's count and the part's share, pairs
    // firstPair..lastPair, with their observed values as computed (exact) and the test's.
    bool pairs = false;
    int nPairs = 0;
    int firstPair = 1;
    int lastPair = 0;
    std::vector<int> pairSites;                   // [y - firstPair]
    std::vector<double> pairTheta, pairFst;
    std::vector<double> pairTheta95, pairTheta99; // with the test
    std::vector<int> pairThetaAtLeast;            // -1 where the p-value is undefined
    // Hudson's sums and the standard errors (NaN unless asked for), computed over all sites.
    std::vector<double> pairHudsonNum, pairHudsonDen, pairThetaSe, pairHudsonSe;
    std::vector<int> pairHudsonAtLeast; // with the test: the count behind Hudson's p, -1 undefined
    // Not written: what the reader saw of the file, a digest of every line before the sites,
    // by which a second reading tells the header it read first from another.
    std::uint64_t headerDigest = 0;
    long long permutationLine = 0; // the line of "[permutation]"; its site rows follow it
};

inline bool readsShare(const Partial& partial) { return !partial.rangeFrom.empty(); }
inline int partWindows(const Partial& partial) { return std::max(0, partial.lastWindow - partial.firstWindow + 1); }
inline int partPairs(const Partial& partial) { return std::max(0, partial.lastPair - partial.firstPair + 1); }

// The block's sites.
inline int blockSites(const Partial& partial) { return std::max(0, partial.lastSite - partial.firstSite + 1); }

// Writes the partial; false when a write failed.
bool writePartial(std::FILE* file, const Partial& partial);

// Why a partial could not be read: its line and what is wrong there, as the program's failure (its
// text cut at PARTIAL_FAULT_MAX bytes, as the messages have always given it).
using PartialFault = Failure;
inline constexpr std::size_t PARTIAL_FAULT_MAX = 255;

// Reads a whole partial from `file`, or with headerOnly its header and frame (everything before
// its sites); false, the reason in fault, when it is none or is damaged: a line that is not of
// the format's text, a count of the header that the file's size cannot hold (checked before
// anything is sized to it, when the file is a regular one), or a value no part writes.
bool readPartial(std::FILE* file, Partial& partial, PartialFault& fault, bool headerOnly = false);

} // namespace zelvora
