// Hudson's Fst of two populations at a site, in the form of Bhatia, Patterson, Sankararaman &
// Price 2013 (Genome Research 23:1514-1521, equation 10), whose ratio of sums over sites is the
// genome-wide value ("ratio of averages").
#pragma once

#include "fstats/fstats.hpp"

namespace zelvora {

struct HudsonSite {
    bool defined = false; // both populations scored (two gene copies at least) and an allele varies
    double num = 0.0;
    double den = 0.0;
};

// Populations p1 and p2 of the site, n_p = 2 nScored[p] gene copies each. For two alleles
//   N = (p1 - p2)^2 - p1 (1 - p1) / (n1 - 1) - p2 (1 - p2) / (n2 - 1),
//   D = p1 (1 - p2) + p2 (1 - p1);
// a site of more alleles takes half the sum of these over its alleles, which is the same for two
// and makes D the chance that two copies, one from each population, differ.
HudsonSite hudsonAt(const SiteView& site, int p1, int p2);

} // namespace zelvora
