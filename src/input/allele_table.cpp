#include "input/allele_table.hpp"

#include <array>
#include <cstdint>

#include "input/genotype_codes.hpp"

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

void buildAlleleTable(const GenotypeTally& tally, int nPop, const PopInts& sampleSize, int nSites,
                      AlleleTable& table) {
    // Population by population, so that each table is walked along its site rows.
    for (int p = 1; p <= nPop; ++p) {
        for (int s = 1; s <= nSites; ++s) {
            const Slots<int, N_CODES>& codeCounts = tally.count[p][s];
            table.nScored[p][s] = sampleSize[p] - tally.missing[p][s];
            // In 64 bits: twice a count of individuals can pass the int range.
            const std::int64_t geneCopies = 2 * static_cast<std::int64_t>(table.nScored[p][s]);
            const double divisor = static_cast<double>(geneCopies);
            for (int k = 1; k <= N_ALLELES; ++k) {
                // Counted in integers: every partial sum is exact, so one conversion gives the
                // same double as adding each code's copies in turn.
                std::int64_t copies = 0;
                int heterozygotes = 0;
                for (const Carrier& carrier : CARRIERS_OF[k]) {
                    copies += carrier.copies * static_cast<std::int64_t>(codeCounts[carrier.code]);
                    heterozygotes += carrier.heterozygote * codeCounts[carrier.code];
                }
                double& f = table.freq[k][p][s];
                f += static_cast<double>(copies);
                // No scored individual means no gene copy: leave the frequencies at 0 rather than 0/0.
                if (geneCopies != 0) f /= divisor;
                table.het[k][p][s] += heterozygotes;
            }
        }
    }
}

} // namespace zelvora
