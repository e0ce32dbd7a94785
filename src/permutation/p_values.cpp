#include "permutation/p_values.hpp"

#include <algorithm>
#include <cmath>

#include "numeric/undefined_value.hpp"
#include "permutation/result_format.hpp"

namespace zelvora {

float storedValue(double value) {
    char field[RESULT_FIELD_MAX];
    const int length = formatResultValue(field, value);
    float stored = static_cast<float>(UNDEFINED);
    // The field begins with blanks; the value is the word after them.
    int start = 0;
    while (start < length && field[start] == ' ') ++start;
    if (!parseResultValue(field + start, length - start, stored)) return static_cast<float>(UNDEFINED);
    return stored;
}

int countAtLeast(const float* values, int n, float observed) {
    int count = 0;
    // Not below: at least the observed value, or NaN.
    for (int i = 1; i <= n; ++i) count += !(values[i] < observed);
    return count;
}

double permutationP(int count, int n) { return (1.0 + count) / (1.0 + n); }

double siteP(const float* column, int n, double observed) {
    if (std::isnan(observed)) return UNDEFINED;
    const float stored = storedValue(observed);
    if (std::isnan(stored)) return UNDEFINED;
    return permutationP(countAtLeast(column, n, stored), n);
}

double experimentwiseP(const float* maxima, int n, double observed) {
    if (std::isnan(observed)) return UNDEFINED;
    return permutationP(countAtLeast(maxima, n, static_cast<float>(observed)), n);
}

int countAtLeastSorted(const float* sorted, int n, float observed) {
    if (std::isnan(observed)) return n; // nothing is below a NaN
    const float* const first = sorted + 1;
    const float* const numbersEnd = std::partition_point(first, first + n, [](float v) { return !std::isnan(v); });
    // Every NaN counts, and every number that is not below the observed value: those from the
    // first such on, as the numbers ascend (+0 and -0, equal, compare alike in either order).
    const float* const firstNotBelow =
        std::lower_bound(first, numbersEnd, observed, [](float v, float x) { return v < x; });
    return static_cast<int>(first + n - firstNotBelow);
}

double experimentwisePSorted(const float* sortedMaxima, int n, double observed) {
    if (std::isnan(observed)) return UNDEFINED;
    return permutationP(countAtLeastSorted(sortedMaxima, n, static_cast<float>(observed)), n);
}

} // namespace zelvora
