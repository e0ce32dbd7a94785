// The ascending sort of the shuffle values of the threshold pass: by their bits, far faster
// than a comparison sort, and by the heapsort where only the heapsort's own placing of +0 and
// -0 gives the same bits in every slot.
#pragma once

#include "permutation/permutation_constants.hpp"

namespace zelvora {

inline constexpr int VALUE_SORT_MAX = N_PERMUTATIONS; // the longest array it sorts: one column

// Sorts values[0..count-1] (count at most VALUE_SORT_MAX, no NaN) ascending. Numbers that compare
// equal are equal bit for bit, except +0 and -0: among those the order is the bits' (-0 first).
void radixSortValues(int count, float* values);

// Sorts values[1..count] ascending, with every NaN (a statistic the shuffle left undefined) placed
// after all numbers, so a NaN can neither scramble the order nor hide inside it. The slots hold
// the bits the heapsort of the numbers leaves there.
void sortShuffleValues(int count, float* values);

} // namespace zelvora
