// Isolation by distance: the Mantel test of the pairs' theta / (1 - theta) against the distances
// between their populations (Rousset 1997, Genetics 145:1219, for the linearised differentiation;
// Mantel 1967, Cancer Research 27:209, for the test).
#pragma once

#include <vector>

#include "numeric/uniform_random.hpp"
#include "pairs/pair_values.hpp"

namespace zelvora {

struct MantelResult {
    int nPairs = 0;          // pairs with a defined theta (below 1) and a usable distance
    double r = 0.0;          // Pearson's correlation of y = theta / (1 - theta) and x, the distance or its log
    double slope = 0.0;      // of the least-squares line y = intercept + slope x
    double intercept = 0.0;
    double p = 0.0;          // (1 + k) / (1 + N): k permutations whose r is at least the observed, or undefined
    int nPermutations = 0;
};

// The pairs' y and x: y[y] and x[y] for each pair in table order (from 1), NaN where a pair does
// not count (its theta undefined or 1, or, with logDistance, a distance of 0). `distance` is the
// run's populations' matrix, [(p - 1) * nPop + (q - 1)].
struct MantelPairs {
    int nPop = 0;
    std::vector<double> y;
    std::vector<double> distance;
    bool logDistance = false;
};
MantelPairs mantelPairs(const PairsResults& pairs, const std::vector<double>& distance, bool logDistance);

// The observed statistics and the permutation test: each permutation deals the populations of
// the distance matrix anew (Fisher-Yates, from the last population down, one draw each) and
// correlates the pairs' y with the permuted distances; UNDEFINED values where fewer than three
// pairs count or either variable is constant. One-sided: isolation by distance makes r positive.
MantelResult mantelTest(const MantelPairs& pairs, int nPermutations, RandomStream& stream);

// The state of the pairs' stream after every pair's shuffles (n1 + n2 keys per shuffle), for a
// run whose pairs were not shuffled here.
void skipAllPairDraws(RandomStream& stream, const PairsResults& pairs, int nShuffles);

} // namespace zelvora
