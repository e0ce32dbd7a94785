/*
 * Turns a tally of genotype codes into allele frequencies, scored individuals and heterozygote
 * counts for each population and site; it adds into freq and het, so both must be zero on entry.
 */
#include "run/allele_table.hpp"

#include "run/genotype_codes.hpp"

namespace zelvora {

void buildAlleleTable(const GenotypeTally& tally, int nPop, const PopInts& sampleSize, int nSites,
                      AlleleTable& table) {
    for (int s = 1; s <= nSites; ++s) {
        for (int p = 1; p <= nPop; ++p) {
            for (int c = 1; c <= N_CODES; ++c) {
                int n = tally.count[p][s][c];
                // freq holds gene copies until the division below: 5 copies among 10 scored
                // individuals end as 5 / 20 = 0.25.
                for (int k = 1; k <= N_ALLELES; ++k)
                    if (ALLELE_COPIES[c][k] != 0) table.freq[k][p][s] += static_cast<double>(ALLELE_COPIES[c][k] * n);
            }
            // Missing genotypes leave the divisor, not just the numerator.
            table.nScored[p][s] = sampleSize[p] - tally.missing[p][s];
            int geneCopies = 2 * table.nScored[p][s];
            // No scored individual means no gene copy: leave the frequencies at 0 rather than 0/0.
            if (geneCopies != 0) {
                double divisor = static_cast<double>(geneCopies);
                for (int k = 1; k <= N_ALLELES; ++k) table.freq[k][p][s] /= divisor;
            }
            for (int c = 1; c <= N_CODES; ++c)
                for (int k = 1; k <= N_ALLELES; ++k)
                    table.het[k][p][s] += HETEROZYGOTE_FOR[c][k] * tally.count[p][s][c];
        }
    }
}

} // namespace zelvora
