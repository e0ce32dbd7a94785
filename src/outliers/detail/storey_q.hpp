// q-values of a set of p-values with the share of true nulls estimated from the p-values'
// upper range, rather than taken as 1 as the Benjamini-Hochberg q of the sites table takes it.
#pragma once

#include <vector>

namespace zelvora {

struct StoreyQ {
    double pi0;          // the share of true nulls used, in (0, 1]
    std::vector<double> q; // q[i] for p[i]
};

// Every p must be a number in [0, 1] (+0, not -0), fewer than 2^32 of them. An empty set gives
// pi0 1 and no q.
StoreyQ storeyQ(const std::vector<double>& p);

} // namespace zelvora
