// An ascending sort of single-precision numbers by their bits, far faster than
// a comparison sort on the columns of the threshold pass.
#pragma once

namespace zelvora {

inline constexpr int VALUE_SORT_MAX = 10000; // N_PERMUTATIONS: the longest array it sorts

// Sorts values[0..n-1] (n at most VALUE_SORT_MAX, no NaN) ascending. Numbers that compare
// equal are equal bit for bit, except +0 and -0: among those the order is the bits' (-0 first).
void radixSortValues(int n, float* values);

} // namespace zelvora
