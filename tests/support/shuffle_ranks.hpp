// Ranks to fill result columns with in the tests of the threshold pass and its report.
#pragma once

#include "permutation/permutation_constants.hpp"

namespace zelvora::testing {

// Two bijections of 1..N_PERMUTATIONS onto itself (the multipliers are prime to 10000),
// so every column holds each rank exactly once, in an order unrelated to the shuffle number.
inline int rankA(int n) { return (n * 7919) % N_PERMUTATIONS + 1; }
inline int rankB(int n) { return (n * 3 + 17) % N_PERMUTATIONS + 1; }

} // namespace zelvora::testing
