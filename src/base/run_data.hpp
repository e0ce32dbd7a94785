// The data of one run (its sites, populations, genotypes and observed values), sized to its input.
// Every table is indexed from 1; slot 0 of each dimension exists but is never used. The tables the
// program writes are the tables/ layer's.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvora {

// The classic sizes: a table made without a size has as many slots, so that a small data set
// needs no sizing. A run sizes every table to its input (sizeRunData), as far as memory goes.
inline constexpr int MAX_POP = 9;            // populations
inline constexpr int MAX_SITES = 94;         // segregating sites
inline constexpr int GENOTYPE_MAX = 94;      // characters of a genotype string that are kept at least
inline constexpr int MAX_INDIVIDUALS = 1649; // records of the classic design
inline constexpr int POP_NAME_MAX = 255;     // bytes of a population name
inline constexpr int TITLE_MAX = 98;         // characters of the title, its line feed included
inline constexpr int N_CODES = 15;           // genotype codes A C G T R Y M W S K 1 2 3 4 -
inline constexpr int N_ALLELES = 5;          // alleles A C G T and the gap

// A 1-based table: slot 0 unused. Made with N + 1 slots (the classic size N), sized to the input
// with sizeSlots.
template <typename T, int N>
struct Slots : std::vector<T> {
    Slots() : std::vector<T>(static_cast<std::size_t>(N) + 1) {}
    // The first slots given, the others zero, as a table of fixed size is written.
    Slots(std::initializer_list<T> first) : std::vector<T>(static_cast<std::size_t>(N) + 1) {
        std::copy(first.begin(), first.end(), this->begin());
    }
    void fill(const T& value) { std::fill(this->begin(), this->end(), value); }
};

// n + 1 slots, every one made anew (zero).
template <typename T, int N>
void sizeSlots(Slots<T, N>& table, int n) {
    table.assign(static_cast<std::size_t>(n) + 1, T{});
}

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

// The contigs of a run read from VCF, where sites of several contigs may share a position; a text
// input has none (empty), its sites lying on one unnamed sequence.
struct SiteContigs {
    std::vector<std::string> name; // [c] from 1, in the order first read
    std::vector<int> ofSite;       // [s]: the contig c of site s
    std::vector<long long> length; // [c]: as the VCF header gives it, 0 where it gives none
};

// Contig c's length, 0 when unknown (a text input, or a header without it).
inline long long contigLength(const SiteContigs& contigs, int c) {
    return static_cast<std::size_t>(c) < contigs.length.size() ? contigs.length[static_cast<std::size_t>(c)] : 0;
}

// Site s's contig name, or null for a text input.
inline const char* contigOf(const SiteContigs& contigs, int s) {
    if (contigs.ofSite.empty()) return nullptr;
    return contigs.name[static_cast<std::size_t>(contigs.ofSite[static_cast<std::size_t>(s)])].c_str();
}

struct SiteList {
    std::array<char, TITLE_MAX + 1> title; // as read: with its line feed when that fits
    int nLines;
    int nSites;
    Slots<int, MAX_SITES> sitePos;
    SiteContigs contigs;         // empty for a text input
    std::uint64_t contentDigest; // of all the analysis pass read: the permutation test's reread must find the same
};

struct GenotypeTally {
    // [pop][site][code]: the codes of a site in one fixed row, so that a cell costs its 16 counts only.
    Slots<Slots<std::array<int, N_CODES + 1>, MAX_SITES>, MAX_POP> count;
    PopSiteInts missing;                                         // [pop][site]
};

struct AlleleTable {
    AlleleFreqs freq;    // [allele][pop][site]
    AlleleHets het;      // [allele][pop][site]
    PopSiteInts nScored; // [pop][site]
};

// What the report pass returns: per site the Fst(w) and theta of the data as read, which the
// permutation test ranks its shuffles against. Zero where no allele varies.
struct ObservedValues {
    SiteValues obsFst;
    SiteValues obsTheta;
};

// What one silent pass returns, over a shuffled data set's tables: per site its Fst(w) and
// theta, zero where no allele varies.
struct SilentValues {
    SiteValues runFst;
    SiteValues runTheta;
};

// The genotypes of a run held site by site, one byte per individual: site s's characters in a row
// of nIndividuals, the individuals in record order, so that each population's are a run (its
// records are). Each site's tally, frequencies and statistics are worked out from its own
// characters when a stage needs them, never held for all sites at once. The rows lie in blocks of
// GENOTYPE_BLOCK_SITES sites, so that the genotypes grow without being moved and a block can be
// let go as soon as what stands in for it (the permutation test's planes) is made.
inline constexpr int GENOTYPE_BLOCK_SITES = 4096;
struct SiteGenotypes {
    int nIndividuals = 0;
    int nSites = 0;
    std::vector<std::vector<char>> blocks; // block b: sites b * GENOTYPE_BLOCK_SITES + 1 on
};

// Site s's characters, individual 1 first.
inline const char* siteCharacters(const SiteGenotypes& genotypes, int s) {
    const std::size_t site = static_cast<std::size_t>(s - 1);
    return genotypes.blocks[site / GENOTYPE_BLOCK_SITES].data() +
           (site % GENOTYPE_BLOCK_SITES) * static_cast<std::size_t>(genotypes.nIndividuals);
}
inline char* siteCharacters(SiteGenotypes& genotypes, int s) {
    const std::size_t site = static_cast<std::size_t>(s - 1);
    return genotypes.blocks[site / GENOTYPE_BLOCK_SITES].data() +
           (site % GENOTYPE_BLOCK_SITES) * static_cast<std::size_t>(genotypes.nIndividuals);
}

// Adds a site after the last (nIndividuals characters), for a reader that delivers sites in turn.
void appendSite(SiteGenotypes& genotypes, const char* characters);

// Lets go of the blocks that hold only sites before site s: they are read no more.
void releaseSitesBefore(SiteGenotypes& genotypes, int s);

// What the sites table needs of each site once the report pass has gone over it: the sums of
// theta's components over its alleles (as summed for the totals, finite or not), its counts, and
// whether any allele varies there; and the overall Fst(w) its share is taken of.
struct SiteSummaries {
    SiteValues thetaA;
    SiteValues thetaB;
    SiteValues thetaC;
    Slots<int, MAX_SITES> nScored;      // over all populations
    SiteValues missingFraction;
    SiteValues maf;
    Slots<std::uint8_t, MAX_SITES> varies; // 1 where some allele is polymorphic
    // The outlier test's per-site values (UNDEFINED where the site has none, the reason coded in
    // uncorrectedCase): taken in the same pass, so that its fit never reads the sites again.
    SiteValues expectedHet;
    SiteValues uncorrectedT1;
    SiteValues uncorrectedT2;
    Slots<std::uint8_t, MAX_SITES> uncorrectedCase;
    double totalFst = 0.0;
    std::vector<std::int64_t> scoredByPopulation; // [p]: genotypes scored over all sites
};

// The tables a run owns from its start to its end and hands to each stage: the header and the
// sites (filled by the check of the input, read again by the first pass), the populations, the
// genotypes site by site, the observed values the report pass returned and what it leaves for the
// sites table.
struct RunData {
    SiteList sites;
    PopulationList populations;
    SiteGenotypes genotypes;
    ObservedValues observed;
    SiteSummaries summaries;
};

// Sizes a table [outer][inner] to n1 by n2 slots of zero.
template <typename T, int N1, int N2>
void sizeSlots(Slots<Slots<T, N2>, N1>& table, int n1, int n2) {
    table.assign(static_cast<std::size_t>(n1) + 1, Slots<T, N2>{});
    for (Slots<T, N2>& row : table) sizeSlots(row, n2);
}

// The run's tables sized to its input: nPop populations, nSites sites, zeroes everywhere. The
// site list is left as it is: it was read to learn nSites. The genotypes are sized apart
// (sizeSiteGenotypes): a run from VCF is handed the ones it read.
void sizeRunData(RunData& tables, int nPop, int nSites);
void sizeSiteList(SiteList& list, int nSites);
void sizeObservedValues(ObservedValues& observed, int nSites);
void sizeSiteSummaries(SiteSummaries& summaries, int nSites);
void sizeSiteGenotypes(SiteGenotypes& genotypes, int nIndividuals, int nSites);

// Bytes the run's tables take for nPop populations, nSites sites and nIndividuals individuals:
// the genotypes (a byte per individual and site), and per site the observed values and summaries.
std::uint64_t runDataBytes(int nPop, int nSites, int nIndividuals);

// Zeroes every slot of the run's tables: a run starts from nothing.
void resetRunData(RunData& tables);

} // namespace zelvora
