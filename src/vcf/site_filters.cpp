/*
 * Tallies the genotype characters of a SNP site into gene copies per base and decides from that
 * tally whether the site passes the filters. countAlleles and addGenotypeCount fill a SiteAlleles;
 * judgeSite then reads it, with minorAlleleFrequency ranking its copies. A called sample adds
 * exactly two copies, so the copies sum to 2 * nCalled, the total the frequency is divided by.
 */
#include "vcf/site_filters.hpp"

#include <algorithm>
#include <cstdio>

namespace zelvora {

namespace {

// The two bases of a genotype character, as indices into SiteAlleles::copies (4 is the gap);
// false for the missing mark.
bool basesOf(char genotype, int& first, int& second) {
    constexpr int A = 0, C = 1, G = 2, T = 3, GAP = 4;
    switch (genotype) {
    case 'A': first = A; second = A; return true;
    case 'C': first = C; second = C; return true;
    case 'G': first = G; second = G; return true;
    case 'T': first = T; second = T; return true;
    case 'R': first = A; second = G; return true;
    case 'Y': first = C; second = T; return true;
    case 'M': first = A; second = C; return true;
    case 'W': first = A; second = T; return true;
    case 'S': first = C; second = G; return true;
    case 'K': first = G; second = T; return true;
    case '1': first = A; second = GAP; return true;
    case '2': first = C; second = GAP; return true;
    case '3': first = G; second = GAP; return true;
    case '4': first = T; second = GAP; return true;
    case '-': first = GAP; second = GAP; return true;
    default: return false;
    }
}

} // namespace

std::string looseMissingWarning(const SiteFilters& filters) {
    // At exactly 0.5 both readings of the option agree, so nothing is said. For 0.9 the text
    // suggests 0.1, the value that keeps sites with at least 0.9 called.
    if (!filters.maxMissingGiven || filters.maxMissing <= 0.5) return "";
    char text[256];
    std::snprintf(text, sizeof text,
                  "warning: --max-missing %g keeps sites with up to %g of their calls missing; "
                  "to keep only sites with at least %g called, give --max-missing %g",
                  filters.maxMissing, filters.maxMissing, filters.maxMissing, 1.0 - filters.maxMissing);
    return text;
}

bool filtersAny(const SiteFilters& filters) {
    return filters.maxMissing < 1.0 || !filters.keepMonomorphic || filters.minMaf > 0.0;
}

SiteAlleles countAlleles(std::string_view genotypes) {
    // Each character counted first, its bases after: a site has hundreds of calls and at most
    // sixteen kinds of character.
    std::array<long long, 256> ofCharacter{};
    // The cast keeps a byte above 0x7F from becoming a negative index where char is signed.
    for (char genotype : genotypes) ++ofCharacter[static_cast<unsigned char>(genotype)];
    SiteAlleles alleles;
    for (int ch = 0; ch < 256; ++ch) {
        const long long n = ofCharacter[static_cast<std::size_t>(ch)];
        if (n != 0) addGenotypeCount(alleles, static_cast<char>(ch), n);
    }
    return alleles;
}

void addGenotypeCount(SiteAlleles& alleles, char genotype, long long n) {
    int first = 0, second = 0;
    // Any character basesOf does not know counts as missing, not just one particular mark, and
    // adds no copies.
    if (!basesOf(genotype, first, second)) {
        alleles.nMissing += static_cast<int>(n);
        return;
    }
    alleles.nCalled += static_cast<int>(n);
    // For a homozygote both indices are the same, so its base gains 2n copies; 'R' with n = 3
    // gives three A and three G.
    alleles.copies[static_cast<std::size_t>(first)] += n;
    alleles.copies[static_cast<std::size_t>(second)] += n;
}

double minorAlleleFrequency(const SiteAlleles& alleles) {
    // Sorted as a copy, since the order of alleles.copies tells which base each count belongs to.
    // Copies {6, 0, 3, 0, 1} of 5 called samples give 3 / 10 = 0.3; the gap competes like a base.
    std::array<long long, 5> sorted = alleles.copies;
    std::sort(sorted.begin(), sorted.end(), [](long long a, long long b) { return a > b; });
    long long total = 2LL * alleles.nCalled;
    return total == 0 ? 0.0 : static_cast<double>(sorted[1]) / static_cast<double>(total);
}

FilterReason judgeSite(const SiteAlleles& alleles, const SiteFilters& filters) {
    int nSamples = alleles.nCalled + alleles.nMissing;
    // A site exactly at the limit stays: 2 missing of 10 pass a maxMissing of 0.2. The nSamples
    // test avoids dividing by zero at a site without samples.
    if (nSamples > 0 && static_cast<double>(alleles.nMissing) / nSamples > filters.maxMissing)
        return FilterReason::Missing;
    int nAlleles = static_cast<int>(std::count_if(alleles.copies.begin(), alleles.copies.end(),
                                                  [](long long copies) { return copies > 0; }));
    // A site of A and gap copies has two alleles here, while one without a call has none and is
    // left out as monomorphic.
    if (!filters.keepMonomorphic && nAlleles < 2) return FilterReason::Monomorphic;
    // A site of one allele has frequency 0, so any minMaf above 0 leaves it out even when
    // keepMonomorphic is true.
    if (filters.minMaf > 0.0 && minorAlleleFrequency(alleles) < filters.minMaf) return FilterReason::MinorAllele;
    return FilterReason::Kept;
}

} // namespace zelvora
