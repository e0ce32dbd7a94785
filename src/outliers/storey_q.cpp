#include "outliers/detail/storey_q.hpp"

#include <algorithm>
#include <cstddef>
#include <bit>
#include <cstdint>

namespace zelvora {

namespace {

constexpr int LAMBDAS = 19; // lambda = 0.05, 0.10, ..., 0.95

// The 10% quantile of the values, linearly interpolated between order statistics (the usual
// sample quantile, h = (n - 1) * 0.1 from the smallest).
double tenthPercentile(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const double h = 0.1 * static_cast<double>(values.size() - 1);
    const std::size_t below = static_cast<std::size_t>(h);
    const double above = below + 1 < values.size() ? values[below + 1] : values[below];
    return values[below] + (h - static_cast<double>(below)) * (above - values[below]);
}

// pi0 by the lambda whose closed-form bootstrap estimate of the mean squared error is least:
// Storey, Taylor & Siegmund (2004, J R Stat Soc B 66:187), section 6, in the closed form of
// the variance W / (m^2 (1 - lambda)^2) (1 - W / m) and the bias against the 10% quantile of
// the pi0(lambda) values.
double estimatePi0(const std::vector<double>& sorted) {
    const double m = static_cast<double>(sorted.size());
    std::vector<double> pi0(LAMBDAS), kept(LAMBDAS);
    for (int j = 1; j <= LAMBDAS; ++j) {
        const double lambda = j / 20.0;
        const auto from = std::lower_bound(sorted.begin(), sorted.end(), lambda);
        kept[j - 1] = static_cast<double>(sorted.end() - from);
        pi0[j - 1] = kept[j - 1] / (m * (1.0 - lambda));
    }
    const double target = tenthPercentile(pi0);
    int best = 0;
    double bestError = 0.0;
    for (int j = 1; j <= LAMBDAS; ++j) {
        const double lambda = j / 20.0;
        const double w = kept[j - 1];
        const double bias = pi0[j - 1] - target;
        const double error = w / (m * m * (1.0 - lambda) * (1.0 - lambda)) * (1.0 - w / m) + bias * bias;
        if (best == 0 || error < bestError) {
            best = j;
            bestError = error;
        }
    }
    // No p-value at or past the chosen lambda would make every q 0: then nothing is known of the
    // nulls' share, and the q-values are the conservative ones of pi0 = 1.
    const double chosen = std::min(1.0, pi0[best - 1]);
    return chosen > 0.0 ? chosen : 1.0;
}

// The places 0..n-1 ordered by p, ties in place order: a least-significant-digit radix sort of
// the p-values' bits (numbers in [0, 1], whose bits order as they do), stable at every pass.
// Sorting a million p-values by comparisons costs more than the fit's tails.
std::vector<std::uint32_t> orderByP(const std::vector<double>& p) {
    const std::size_t n = p.size();
    std::vector<std::uint32_t> order(n), spare(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    constexpr int DIGIT_BITS = 16;
    std::vector<std::size_t> start(std::size_t{1} << DIGIT_BITS);
    for (int shift = 0; shift < 64; shift += DIGIT_BITS) {
        std::fill(start.begin(), start.end(), 0);
        for (double v : p) ++start[(std::bit_cast<std::uint64_t>(v) >> shift) & 0xffff];
        std::size_t sum = 0;
        for (std::size_t& count : start) {
            const std::size_t here = count;
            count = sum;
            sum += here;
        }
        for (std::uint32_t i : order) spare[start[(std::bit_cast<std::uint64_t>(p[i]) >> shift) & 0xffff]++] = i;
        order.swap(spare);
    }
    return order;
}

} // namespace

StoreyQ storeyQ(const std::vector<double>& p) {
    StoreyQ result{1.0, std::vector<double>(p.size(), 1.0)};
    if (p.empty()) return result;
    const std::vector<std::uint32_t> order = orderByP(p);
    std::vector<double> sorted(p.size());
    for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = p[order[i]];
    result.pi0 = estimatePi0(sorted);
    // From the largest p down: q of rank i is the least of pi0 m p(j) / j over the ranks j >= i, so
    // tied p-values share the q of the last of them.
    const double m = static_cast<double>(p.size());
    double least = 1.0;
    for (std::size_t i = order.size(); i-- > 0;) {
        least = std::min(least, result.pi0 * m * sorted[i] / static_cast<double>(i + 1));
        result.q[order[i]] = least;
    }
    return result;
}

} // namespace zelvora
