// Benjamini-Hochberg q-values of the per-site permutation p-values.
#pragma once

#include "base/run_data.hpp"

namespace zelvora {

// q[s] for sites 1..nSites: the Benjamini-Hochberg adjusted p of p[s] (step-up, made
// monotone), over the m sites whose p is defined; UNDEFINED where p[s] is not. The site of
// rank i among the m, by ascending p, gets min over j >= i of min(1, p(j) * m / j).
void benjaminiHochberg(int nSites, const SiteValues& p, SiteValues& q);

} // namespace zelvora
