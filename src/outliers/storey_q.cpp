#include "outliers/storey_q.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>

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

} // namespace

StoreyQ storeyQ(const std::vector<double>& p) {
    StoreyQ result{1.0, std::vector<double>(p.size(), 1.0)};
    if (p.empty()) return result;
    std::vector<std::size_t> order(p.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&p](std::size_t a, std::size_t b) { return p[a] < p[b]; });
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
