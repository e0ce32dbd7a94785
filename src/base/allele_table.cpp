#include "base/allele_table.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <cstdint>

#include "base/genotype_codes.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

namespace {

// For each allele, the codes that carry it, read off the code tables, so that an allele sums
// its five carriers instead of all fifteen codes.
constexpr int CARRIERS = 5; // its homozygote, the three heterozygotes with a base, the one with a gap

struct Carrier {
    int code;
    int copies;       // ALLELE_COPIES
    int heterozygote; // HETEROZYGOTE_FOR
};

constexpr int carrierCount(int k) {
    int count = 0;
    for (int c = 1; c <= N_CODES; ++c) count += ALLELE_COPIES[c][k] != 0 ? 1 : 0;
    return count;
}

constexpr bool everyAlleleHasFiveCarriers() {
    for (int k = 1; k <= N_ALLELES; ++k)
        if (carrierCount(k) != CARRIERS) return false;
    return true;
}
static_assert(everyAlleleHasFiveCarriers());

constexpr std::array<std::array<Carrier, CARRIERS>, N_ALLELES + 1> CARRIERS_OF = [] {
    std::array<std::array<Carrier, CARRIERS>, N_ALLELES + 1> table{};
    for (int k = 1; k <= N_ALLELES; ++k) {
        std::size_t found = 0;
        for (int c = 1; c <= N_CODES; ++c)
            if (ALLELE_COPIES[c][k] != 0) table[k][found++] = {c, ALLELE_COPIES[c][k], HETEROZYGOTE_FOR[c][k]};
    }
    return table;
}();

} // namespace

void alleleCounts(const int* codeCounts, int k, std::int64_t& copies, int& heterozygotes) {
    copies = 0;
    heterozygotes = 0;
    for (const Carrier& carrier : CARRIERS_OF[k]) {
        copies += carrier.copies * static_cast<std::int64_t>(codeCounts[carrier.code]);
        heterozygotes += carrier.heterozygote * codeCounts[carrier.code];
    }
}

SiteCounts siteCountsOf(std::int64_t individuals, std::int64_t scored, const std::int64_t* copies) {
    SiteCounts counts{};
    counts.nScored = static_cast<int>(scored);
    counts.missingFraction = individuals > 0
                                 ? static_cast<double>(individuals - scored) / static_cast<double>(individuals)
                                 : UNDEFINED;
    // The copies counted, 2 per scored individual: the AN of a VCF, its called alleles.
    std::int64_t known = 0;
    std::array<std::int64_t, N_ALLELES + 1> sorted{};
    for (int k = 1; k <= N_ALLELES; ++k) {
        known += copies[k];
        sorted[static_cast<std::size_t>(k)] = copies[k];
    }
    std::sort(sorted.begin() + 1, sorted.end(), std::greater<>());
    counts.maf = known > 0 ? static_cast<double>(sorted[2]) / static_cast<double>(known) : UNDEFINED;
    return counts;
}

// Grows a table [outer][inner] to hold n1 by n2 slots, keeping what it holds.
template <typename Table>
void holdAtLeast(Table& table, int n1, int n2) {
    if (table.size() < static_cast<std::size_t>(n1) + 1) table.resize(static_cast<std::size_t>(n1) + 1);
    for (auto& row : table)
        if (row.size() < static_cast<std::size_t>(n2) + 1) row.resize(static_cast<std::size_t>(n2) + 1);
}

void buildAlleleTable(const GenotypeTally& tally, int nPop, const PopInts& sampleSize, int nSites,
                      AlleleTable& table) {
    for (int k = 1; k <= N_ALLELES; ++k) {
        holdAtLeast(table.freq[k], nPop, nSites);
        holdAtLeast(table.het[k], nPop, nSites);
    }
    holdAtLeast(table.nScored, nPop, nSites);
    // Population by population, so that each table is walked along its site rows.
    for (int p = 1; p <= nPop; ++p) {
        for (int s = 1; s <= nSites; ++s) {
            const int* const codeCounts = tally.count[p][s].data();
            table.nScored[p][s] = sampleSize[p] - tally.missing[p][s];
            for (int k = 1; k <= N_ALLELES; ++k) {
                std::int64_t copies = 0;
                int heterozygotes = 0;
                alleleCounts(codeCounts, k, copies, heterozygotes);
                // Added into a zero, as one conversion: the same double as the frequency alone.
                table.freq[k][p][s] += alleleFrequency(copies, table.nScored[p][s]);
                table.het[k][p][s] += heterozygotes;
            }
        }
    }
}

} // namespace zelvora
