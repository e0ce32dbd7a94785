// The site filters of the field's tools, judged on the calls of the mapped samples only: a site
// may lack too many calls, carry one allele only, or have too rare a minor allele.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zelvora {

// Why a SNP site was left out, in the order the reasons are asked: a site is counted under the
// first it fails.
enum class FilterReason { Kept, Missing, Monomorphic, MinorAllele };
inline constexpr int N_FILTER_REASONS = static_cast<int>(FilterReason::MinorAllele) + 1;

struct SiteFilters {
    double maxMissing = 1.0;      // keep sites whose fraction of missing calls is at most this
    bool keepMonomorphic = true;  // keep sites with one allele (or none) among the called copies
    double minMaf = 0.0;          // keep sites whose minor allele frequency is at least this
    bool maxMissingGiven = false; // maxMissing was asked for by name (its meaning is then recalled)
};

// A warning when --max-missing keeps sites most of whose calls are missing: other tools of the
// field read the same word the other way round (the share of calls a site must have). Empty
// when there is nothing to say.
std::string looseMissingWarning(const SiteFilters& filters);

// True when a filter can leave a site out; the summary then counts the reasons.
bool filtersAny(const SiteFilters& filters);

struct SiteAlleles {
    int nCalled = 0;                 // samples with a call
    int nMissing = 0;                // samples written as missing
    std::array<long long, 5> copies{}; // gene copies per base: A C G T and the gap
};

// The alleles of one site from its genotype characters ('A', 'R', '3', '-', '.', ...), one per
// mapped sample.
SiteAlleles countAlleles(std::string_view genotypes);

// Adds `n` samples of one genotype character to `alleles`, as countAlleles counts them: for a
// reader that has the calls counted by kind already.
void addGenotypeCount(SiteAlleles& alleles, char genotype, long long n);

// The frequency of the second most common allele among the called gene copies: the minor allele
// of a biallelic site; 0 at a site of one allele or none.
double minorAlleleFrequency(const SiteAlleles& alleles);

FilterReason judgeSite(const SiteAlleles& alleles, const SiteFilters& filters);

} // namespace zelvora
