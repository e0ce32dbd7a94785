// In-place ascending heapsort of a 1-based single-precision array.
#pragma once

namespace zelvora {

// Sorts ra[1..n]; ra[0] and ra[n + 1] are never touched. n < 2 does nothing.
void heapSort(int n, float* ra);

} // namespace zelvora
