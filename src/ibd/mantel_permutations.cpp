/*
 * Tests whether differentiation between populations grows with their distance. mantelPairs turns
 * the pair results into one y per pair, and mantelTest fits them to the distances once as observed
 * and once per permutation, all through fitLine. A permutation reorders only the row numbers in
 * order; y and the matrix stay as they are. Pair order and the draws from the stream must be kept
 * for the results to repeat.
 */
#include "ibd/mantel_permutations.hpp"

#include <cmath>
#include <numeric>

#include "numeric/undefined_value.hpp"

namespace zelvora {

namespace {

struct LineFit {
    double r, slope, intercept;
    int count;
};

// Sums in pair order, so that every run gives the same bits. `order[p]` is the row of the
// distance matrix population p takes (p itself for the observed value).
LineFit fitLine(const MantelPairs& pairs, const std::vector<int>& order) {
    const int nPop = pairs.nPop;
    double sumX = 0, sumY = 0, sumXX = 0, sumYY = 0, sumXY = 0;
    int count = 0;
    int y = 0;
    for (int p1 = 1; p1 < nPop; ++p1)
        for (int p2 = p1 + 1; p2 <= nPop; ++p2) {
            // y runs through the pairs (1,2), (1,3), ..., (2,3), ... from 1, the order of pairs.y;
            // it must advance for skipped pairs too, so it is incremented before the test below.
            const double value = pairs.y[static_cast<std::size_t>(++y)];
            const int a = order[static_cast<std::size_t>(p1)], b = order[static_cast<std::size_t>(p2)];
            double x = pairs.distance[static_cast<std::size_t>((a - 1) * nPop + (b - 1))];
            if (pairs.logDistance) x = x > 0 ? std::log(x) : UNDEFINED;
            if (std::isnan(value) || std::isnan(x)) continue;
            sumX += x;
            sumY += value;
            sumXX += x * x;
            sumYY += value * value;
            sumXY += x * value;
            ++count;
        }
    // Two points always lie on a line, so a correlation needs at least three.
    if (count < 3) return {UNDEFINED, UNDEFINED, UNDEFINED, count};
    const double n = count;
    const double sxx = sumXX - sumX * sumX / n, syy = sumYY - sumY * sumY / n, sxy = sumXY - sumX * sumY / n;
    // Written as negations so that a NaN sum is caught as well as a zero or negative one.
    if (!(sxx > 0) || !(syy > 0)) return {UNDEFINED, UNDEFINED, UNDEFINED, count};
    const double slope = sxy / sxx;
    return {sxy / std::sqrt(sxx * syy), slope, (sumY - slope * sumX) / n, count};
}

} // namespace

MantelPairs mantelPairs(const PairsResults& results, const std::vector<double>& distance, bool logDistance) {
    MantelPairs pairs;
    pairs.nPop = results.nPop;
    pairs.distance = distance;
    pairs.logDistance = logDistance;
    pairs.y.assign(static_cast<std::size_t>(results.nPairs) + 1, UNDEFINED);
    for (int y = 1; y <= results.nPairs; ++y) {
        const double theta = results.pair[static_cast<std::size_t>(y)].theta;
        // A theta of 0.2 gives 0.2 / 0.8 = 0.25. Negative values are kept.
        if (!std::isnan(theta) && theta < 1) pairs.y[static_cast<std::size_t>(y)] = theta / (1 - theta);
    }
    return pairs;
}

MantelResult mantelTest(const MantelPairs& pairs, int nPermutations, RandomStream& stream) {
    const int nPop = pairs.nPop;
    std::vector<int> order(static_cast<std::size_t>(nPop) + 1);
    std::iota(order.begin(), order.end(), 0);
    const LineFit observed = fitLine(pairs, order);
    MantelResult result{observed.count, observed.r, observed.slope, observed.intercept, UNDEFINED, nPermutations};
    int atLeast = 0;
    // Runs even when the observed r is undefined, so the stream moves on by nPop - 1 draws per
    // permutation in either case. order is not reset: each shuffle starts from the last.
    for (int n = 1; n <= nPermutations; ++n) {
        for (int p = nPop; p >= 2; --p) {
            // With p = 5 a draw of 0.5 gives 1 + 2 = 3. The cap holds the index at p if the float
            // product reaches p.
            const int other = std::min(p, 1 + static_cast<int>(uniformRandom(stream) * static_cast<float>(p)));
            std::swap(order[static_cast<std::size_t>(p)], order[static_cast<std::size_t>(other)]);
        }
        const double r = fitLine(pairs, order).r;
        // Ties count, and so does a permutation whose r is NaN. With 999 permutations and 9
        // counted, p is 10 / 1000 = 0.01.
        atLeast += !(r < observed.r);
    }
    if (!std::isnan(observed.r) && nPermutations > 0)
        result.p = (1.0 + atLeast) / (1.0 + nPermutations);
    return result;
}

void skipAllPairDraws(RandomStream& stream, const PairsResults& pairs, int nShuffles) {
    for (int y = 1; y <= pairs.nPairs; ++y) {
        const PairValues& pair = pairs.pair[static_cast<std::size_t>(y)];
        const long long draws = static_cast<long long>(pair.n1 + pair.n2) * nShuffles;
        for (long long d = 0; d < draws; ++d) uniformRandom(stream);
    }
}

} // namespace zelvora
