// Turns genotype counts into allele frequencies, heterozygote counts and
// scored sample sizes.
#pragma once

#include <cstdint>

#include "base/run_data.hpp"

namespace zelvora {

// Adds into table.freq and table.het, so both must be zero on entry; nScored is overwritten.
// A population with no scored individual at a site gets frequency 0 for every allele there.
// The copies of allele k and its heterozygote carriers among individuals counted by genotype
// code (codeCounts[1..N_CODES]); counted in integers, so every partial sum is exact.
void alleleCounts(const int* codeCounts, int k, std::int64_t& copies, int& heterozygotes);

// The frequency of an allele of `copies` copies among `nScored` scored individuals; 0 when none
// is scored (no gene copy, so no 0/0).
inline double alleleFrequency(std::int64_t copies, int nScored) {
    // In 64 bits: twice a count of individuals can pass the int range.
    const std::int64_t geneCopies = 2 * static_cast<std::int64_t>(nScored);
    double f = static_cast<double>(copies);
    if (geneCopies != 0) f /= static_cast<double>(geneCopies);
    return f;
}

// What the sites table says of a site's data, pooled over all populations: the individuals
// scored, the fraction missing and the minor allele's frequency, the columns users filter on.
struct SiteCounts {
    int nScored;            // individuals with a genotype, the n of the statistics
    double missingFraction; // individuals without one (a '.' or an unknown character) over all
    double maf;             // the second most frequent allele's share of the scored gene copies
};

// The counts of a site of `individuals` individuals, `scored` of them scored, whose scored gene
// copies of allele k number copies[k] (k 1..N_ALLELES); UNDEFINED for a fraction without a divisor
// (no individual at all, or no scored gene copy). The minor allele is the second most frequent one
// (of a tie of the two most frequent, either; 0 at a fixed site).
SiteCounts siteCountsOf(std::int64_t individuals, std::int64_t scored, const std::int64_t* copies);

void buildAlleleTable(const GenotypeTally& tally, int nPop, const PopInts& sampleSize, int nSites,
                      AlleleTable& table);

} // namespace zelvora
