// The fixed-capacity tables that hold all data of a run.
// Every table is indexed from 1; slot 0 of each dimension exists but is never used.
#pragma once

#include <array>
#include <cstdint>

namespace zelvora {

inline constexpr int MAX_POP = 9;            // populations
inline constexpr int MAX_SITES = 94;         // segregating sites
inline constexpr int POP_NAME_MAX = 5;       // characters of a population name
inline constexpr int GENOTYPE_MAX = 94;      // characters of a genotype string that are kept
inline constexpr int MAX_INDIVIDUALS = 1649; // records the permutation test holds
inline constexpr int TITLE_MAX = 98;         // characters of the title, its line feed included
inline constexpr int N_CODES = 15;           // genotype codes A C G T R Y M W S K 1 2 3 4 -
inline constexpr int N_ALLELES = 5;          // alleles A C G T and the gap

// A 1-based table of capacity N: N + 1 slots, slot 0 unused.
template <typename T, int N>
using Slots = std::array<T, N + 1>;

using PopName = std::array<char, POP_NAME_MAX + 1>; // name and terminator
using PopInts = Slots<int, MAX_POP>;
using PopNames = Slots<PopName, MAX_POP>;
using PopSiteInts = Slots<Slots<int, MAX_SITES>, MAX_POP>;
using AlleleFreqs = Slots<Slots<Slots<double, MAX_SITES>, MAX_POP>, N_ALLELES>;
using AlleleHets = Slots<Slots<Slots<int, MAX_SITES>, MAX_POP>, N_ALLELES>;
using SiteValues = Slots<double, MAX_SITES>;

struct PopulationList {
    int nPop;
    PopNames popName;
    PopInts sampleSize;
};

struct SiteList {
    std::array<char, TITLE_MAX + 1> title; // as read: with its line feed when that fits
    int nLines;
    int nSites;
    Slots<int, MAX_SITES> sitePos;
    std::uint64_t contentDigest; // of all the analysis pass read: the permutation test's reread must find the same
};

struct GenotypeTally {
    Slots<Slots<Slots<int, N_CODES>, MAX_SITES>, MAX_POP> count; // [pop][site][code]
    PopSiteInts missing;                                         // [pop][site]
};

struct AlleleTable {
    AlleleFreqs freq;    // [allele][pop][site]
    AlleleHets het;      // [allele][pop][site]
    PopSiteInts nScored; // [pop][site]
};

struct SiteResults {
    SiteValues obsFst;   // observed data, written in report mode only
    SiteValues obsTheta;
    SiteValues runFst;   // the most recent computation, report or silent
    SiteValues runTheta;
};

// Program-wide: every stage reaches these directly.
extern SiteList siteList;
extern SiteResults siteResults;

// The tables a run owns from its start to its end and hands to each stage.
struct RunTables {
    PopulationList populations;
    GenotypeTally tally;
    AlleleTable alleles;
};

// Zeroes siteList and siteResults, as a run starts.
void resetSharedTables();

// Zeroes every slot of the run's tables and the program-wide ones: a run starts from nothing.
void resetRunTables(RunTables& tables);

} // namespace zelvora
