// A biallelic site's variance components without the sample-size correction, the form whose
// distribution over neutral sites the outlier fit models (never negative, as a corrected
// estimate can be); kept per site by the report pass beside the corrected ones.
#pragma once

#include <cstdint>

#include "fstats/site_pass.hpp"

namespace zelvora {

// Why a site has no uncorrected values; 0 when it has them.
enum class UncorrectedCase : std::uint8_t {
    Defined = 0,
    MoreThanTwoAlleles,
    GapAllele,
    OneGenotype,        // no scored individual, one allele, or every scored individual heterozygous
    UnderTwoPopulations, // fewer than two populations with a scored individual
    NoDenominator,      // t2 zero or not finite
};

struct UncorrectedComponents {
    double he; // expected heterozygosity 1 - pbar^2 - (1 - pbar)^2
    double t1; // a
    double t2; // a + b + c
    UncorrectedCase why;
};

// The site's values, UNDEFINED (with the reason) where the site has none.
UncorrectedComponents uncorrectedComponentsOf(const SiteData& data);

} // namespace zelvora
