// Storey's q-values against the definition worked out by hand: pi0 from the lambda of least
// estimated error, ties sharing the q of the last of them, p = 1, and the conservative pi0 of 1
// where no p-value reaches the lambdas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "outliers/detail/storey_q.hpp"

namespace zelvora {
namespace {

// The definition as written: pi0(lambda) = W / (m (1 - lambda)), the lambda of least
// W / (m^2 (1 - lambda)^2) (1 - W / m) + (pi0(lambda) - q10)^2, q10 the 10% sample quantile of the
// pi0(lambda); q_i = min over p_j >= p_i of min(1, pi0 m p_j / #{k: p_k <= p_j}).
StoreyQ byDefinition(const std::vector<double>& p) {
    const double m = static_cast<double>(p.size());
    std::vector<double> pi0s, ws;
    for (int j = 1; j <= 19; ++j) {
        const double lambda = 0.05 * j;
        double w = 0;
        for (double v : p) w += v >= lambda - 1e-12 ? 1 : 0;
        ws.push_back(w);
        pi0s.push_back(w / (m * (1 - lambda)));
    }
    std::vector<double> sorted = pi0s;
    std::sort(sorted.begin(), sorted.end());
    const double q10 = sorted[1] + 0.8 * (sorted[2] - sorted[1]);
    int best = 0;
    for (int j = 0; j < 19; ++j) {
        const double lambda = 0.05 * (j + 1);
        auto mse = [&](int i, double l) {
            return ws[i] / (m * m * (1 - l) * (1 - l)) * (1 - ws[i] / m) + (pi0s[i] - q10) * (pi0s[i] - q10);
        };
        if (mse(j, lambda) < mse(best, 0.05 * (best + 1))) best = j;
    }
    StoreyQ result{std::min(1.0, pi0s[best]), {}};
    if (result.pi0 <= 0) result.pi0 = 1;
    for (double pi : p) {
        double q = 1;
        for (double pj : p) {
            if (pj < pi) continue;
            double rank = 0;
            for (double pk : p) rank += pk <= pj ? 1 : 0;
            q = std::min(q, std::min(1.0, result.pi0 * m * pj / rank));
        }
        result.q.push_back(q);
    }
    return result;
}

TEST(StoreyQ, AgreesWithTheDefinitionOnTablesWithTiesAndOnes) {
    const std::vector<std::vector<double>> tables = {
        {0.001, 0.002, 0.002, 0.03, 0.2, 0.5, 0.5, 0.7, 0.9, 1.0, 1.0, 0.45, 0.65, 0.85, 0.15, 0.35, 0.55, 0.75, 0.95, 0.25},
        {1.0, 1.0, 1.0, 1.0},
        {0.5},
        {0.0, 0.0, 0.01, 0.99, 0.6, 0.33, 0.33, 0.33, 0.8, 0.12},
    };
    for (const std::vector<double>& p : tables) {
        const StoreyQ got = storeyQ(p);
        const StoreyQ want = byDefinition(p);
        EXPECT_DOUBLE_EQ(got.pi0, want.pi0);
        ASSERT_EQ(got.q.size(), p.size());
        for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(got.q[i], want.q[i], 1e-15) << "p " << p[i];
    }
}

TEST(StoreyQ, HandWorkedSmallSet) {
    // Ten p-values, five at 0.01 and five at 0.96: every lambda keeps the five large ones, so
    // pi0(lambda) = 0.5 / (1 - lambda) and q10 = 0.5/0.9 + 0.8 (0.5/0.85 - 0.5/0.9) = 0.5817; the
    // error at lambda 0.05 is 0.0277 + 0.0554^2 = 0.0308, at 0.10 0.0309 + 0.0261^2 = 0.0316, and
    // grows from there: pi0 = 0.5 / 0.95.
    const std::vector<double> p = {0.01, 0.96, 0.01, 0.96, 0.01, 0.96, 0.01, 0.96, 0.01, 0.96};
    const StoreyQ got = storeyQ(p);
    EXPECT_NEAR(got.pi0, 0.5 / 0.95, 1e-15);
    // The tied 0.01s share rank 5's value: pi0 * 10 * 0.01 / 5; the 0.96s rank 10's.
    EXPECT_NEAR(got.q[0], got.pi0 * 10 * 0.01 / 5, 1e-15);
    EXPECT_NEAR(got.q[1], got.pi0 * 10 * 0.96 / 10, 1e-15);
    // Every p below 0.05: no p-value at any lambda, so pi0 1 and the q-values of BH:
    // q(0.01) = min(3 * 0.01 / 1, 3 * 0.02 / 2, 3 * 0.04 / 3) = 0.03.
    const StoreyQ small = storeyQ({0.01, 0.02, 0.04});
    EXPECT_EQ(small.pi0, 1.0);
    EXPECT_NEAR(small.q[0], 0.03, 1e-15);
    EXPECT_NEAR(small.q[2], 0.04, 1e-15);
    EXPECT_TRUE(storeyQ({}).q.empty());
}

} // namespace
} // namespace zelvora
