// Permutation p-values: how often the shuffles reach the observed value.
//
// Per site: p = (1 + k) / (1 + n), k the shuffles whose stored value is at least the observed
// value stored the same way (written as a result field and read back), or undefined. Then
// k <= 500 exactly when the observed value lies above the site's 95% point, the 9500th of the
// sorted column (undefined values sort last).
// Experimentwise (single-step maxT): P = (1 + K) / (1 + n), K the shuffles whose maximum over
// all sites is at least the observed value in single precision, the precision of the maxima;
// so K <= 500 exactly when it lies above the experimentwise 95% threshold.
#pragma once

namespace zelvora {

// The observed value as the result store would keep it: its result field read back.
float storedValue(double value);

// The number of values[1..n] that are at least observed or are NaN.
int countAtLeast(const float* values, int n, float observed);

// (1 + count) / (1 + n).
double permutationP(int count, int n);

// The per-site p of an observed value over a site's column of n stored shuffle values;
// UNDEFINED when the observed value is.
double siteP(const float* column, int n, double observed);

// The experimentwise p of an observed value over the n per-shuffle maxima; UNDEFINED when
// the observed value is.
double experimentwiseP(const float* maxima, int n, double observed);

// countAtLeast over values[1..n] sorted as sortShuffleValues sorts them (numbers ascending, NaN
// after them), by binary search: the same count.
int countAtLeastSorted(const float* sorted, int n, float observed);

// experimentwiseP over maxima sorted so: the same p, in log n steps instead of n.
double experimentwisePSorted(const float* sortedMaxima, int n, double observed);

} // namespace zelvora
