// Hudson's Fst of a pair for a shuffle of its individuals, from the pair's planes: per site the
// first population's count of each plane (a popcount over the pair's words), from which its
// scored individuals and allele copies, the second's being the pair's totals less those.
#pragma once

#include <cstdint>
#include <vector>

#include "pairs/pair_kernel.hpp"

namespace zelvora {

// A site of the pair where an allele varies: its planes' first word and copies, its scored
// individuals N and each varying allele's copies X over the pair.
struct PairHudsonSite {
    std::size_t firstWord;
    std::uint32_t firstCopies; // of copies[a * nPlanes + q] in PairHudson::copies
    int N;
    std::uint8_t nPlanes;
    std::uint8_t nAlleles;
    int X[N_ALLELES]; // [a] for the varying alleles a = 0..nAlleles - 1
};

struct PairHudson {
    std::vector<PairHudsonSite> sites;
    std::vector<std::uint8_t> copies; // copies of allele a in plane q's genotype: 0, 1 or 2
};

// The Hudson sites of the pair's planes (the kernel's, made by preparePairKernel).
void preparePairHudson(const PairKernel& kernel, PairHudson& hudson);

// Hudson's Fst, sum N / sum D over the sites where both populations have a scored individual, for
// the shuffle whose first population's bits are `firstBits` (nWords words); UNDEFINED for a zero
// denominator. Each site's N and D as the observed values take them (fstats/hudson.hpp).
double pairHudsonOfShuffle(const PairKernel& kernel, const PairHudson& hudson, const std::uint64_t* firstBits);

// One site's N and D for that shuffle, as the sums take them; false where a population has no
// scored individual there (the site adds nothing).
bool pairHudsonSiteShare(const PairKernel& kernel, const PairHudson& hudson, const PairHudsonSite& site,
                         const std::uint64_t* firstBits, double& num, double& den);

// The same for `count` shuffles at once (at most PAIR_BATCH_MAX), firstBits[b] each, into fst[b]:
// the same values as one at a time.
void pairHudsonBatch(const PairKernel& kernel, const PairHudson& hudson, const std::uint64_t* const* firstBits, int count,
                     double* fst);

} // namespace zelvora
