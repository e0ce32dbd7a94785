// The points of a column of shuffle values (the values at ranks ceil(0.95 n) and ceil(0.99 n))
// and the experimentwise results from the shuffles' maxima.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numeric/float_sort_bits.hpp"
#include "numeric/heap_sort.hpp"
#include "numeric/undefined_value.hpp"
#include "permutation/p_values.hpp"
#include "permutation/detail/point_pass.hpp"
#include "permutation/permutation_engine.hpp"
#include "permutation/value_sort.hpp"

namespace zelvora {

ShuffleRanks ranksOf(int nShuffles) {
    const std::int64_t n = nShuffles;
    const int rank95 = static_cast<int>((95 * n + 99) / 100);
    const int rank99 = static_cast<int>((99 * n + 99) / 100);
    return {std::max(rank95, 1), std::max(rank99, 1)};
}

// Columns of fewer numbers are selected from whole; longer ones sample one number in 16.
constexpr int POINT_SAMPLE_MIN = 1024;
constexpr int POINT_SAMPLE_STRIDE = 16;

namespace {

// The points as the heapsort of the numbers in column order places them.
void pointsOfTheSort(const float* column, int n, ShuffleRanks ranks, ShuffleWorker& w, float& at95, float& at99) {
    const float nan = static_cast<float>(UNDEFINED);
    w.numbers.resize(static_cast<std::size_t>(n) + 1);
    int kept = 0;
    for (int x = 1; x <= n; ++x)
        if (!std::isnan(column[x])) w.numbers[static_cast<std::size_t>(++kept)] = column[x];
    heapSort(kept, w.numbers.data());
    at95 = ranks.rank95 <= kept ? w.numbers[static_cast<std::size_t>(ranks.rank95)] : nan;
    at99 = ranks.rank99 <= kept ? w.numbers[static_cast<std::size_t>(ranks.rank99)] : nan;
}

// A threshold at or below the largest numbers of column[1..n] that the points need (about twice
// as many kept), from a sample of one value in POINT_SAMPLE_STRIDE; 0, which keeps every number,
// for a short column or one of too few numbers in the sample.
std::uint32_t sampledThreshold(const float* column, int n, ShuffleRanks ranks, ShuffleWorker& w) {
    const int needed = n - std::min(ranks.rank95, ranks.rank99) + 1; // at least as many as among the numbers
    if (n < POINT_SAMPLE_MIN || needed > n / 8) return 0;
    const int stride = POINT_SAMPLE_STRIDE;
    w.bits.resize(static_cast<std::size_t>(n / stride) + 1);
    std::uint32_t* const sample = w.bits.data();
    int nSample = 0;
    for (int x = 1; x <= n; x += stride) {
        sample[nSample] = sortableBits(column[x]);
        nSample += !std::isnan(column[x]);
    }
    const int aboveInSample = 2 * needed / stride + 4;
    if (aboveInSample >= nSample) return 0;
    std::nth_element(sample, sample + (nSample - 1 - aboveInSample), sample + nSample);
    return sample[nSample - 1 - aboveInSample];
}

} // namespace

void shufflePoints(const float* column, int n, ShuffleRanks ranks, ShuffleWorker& w, float& at95, float& at99) {
    // Both points lie among the largest numbers: a threshold from a sample keeps those above it,
    // a few more than the points need, in one pass over the column, and the selection runs on
    // them alone; where it keeps too few, a second pass keeps every number. The points are
    // values of a unique order, so any exact selection gives their bits.
    w.top.resize(static_cast<std::size_t>(n) + 1);
    std::uint32_t* const selected = w.top.data();
    const std::uint32_t threshold = sampledThreshold(column, n, ranks, w);
    PointPass pass = keepNumbersAbove(column, n, threshold, selected);
    const int numbers = pass.numbers;
    if (pass.kept < numbers - std::min(ranks.rank95, ranks.rank99) + 1 && threshold != 0)
        pass = keepNumbersAbove(column, n, 0, selected);
    const bool positiveZero = pass.positiveZero, negativeZero = pass.negativeZero;
    const int count = pass.kept, below = numbers - count; // selected[0..count): ranks below + 1 .. numbers
    const float nan = static_cast<float>(UNDEFINED);
    at99 = nan;
    at95 = nan;
    if (ranks.rank99 <= numbers) {
        std::nth_element(selected, selected + (ranks.rank99 - 1 - below), selected + count);
        at99 = fromSortableBits(selected[ranks.rank99 - 1 - below]);
    }
    if (ranks.rank95 <= numbers) {
        std::uint32_t* const end = ranks.rank99 <= numbers ? selected + (ranks.rank99 - 1 - below) : selected + count;
        if (ranks.rank95 < ranks.rank99 || ranks.rank99 > numbers)
            std::nth_element(selected, selected + (ranks.rank95 - 1 - below), end);
        at95 = fromSortableBits(selected[ranks.rank95 - 1 - below]);
    }
    // A point that is a nonzero number has the bits of every number equal to it: any sort leaves
    // them there. Only where both zeros are present and a point falls among them does the
    // heapsort's own placing of +0 and -0 decide, so there it sorts the numbers in column order.
    if (positiveZero && negativeZero && (at95 == 0.0f || at99 == 0.0f)) pointsOfTheSort(column, n, ranks, w, at95, at99);
}

void experimentwiseResults(const std::vector<float>& maxFst, const std::vector<float>& maxTheta, int nShuffles,
                           const SiteValues& obsFst, const SiteValues& obsTheta, int firstSite, int lastSite,
                           PermutationSummary& summary) {
    // Copies sorted once (the maxima stay in shuffle order for a part's partial) give each
    // site's count by binary search.
    const ShuffleRanks ranks = ranksOf(nShuffles);
    std::vector<float> sortedFst = maxFst;
    std::vector<float> sortedTheta = maxTheta;
    sortShuffleValues(nShuffles, sortedFst.data());
    sortShuffleValues(nShuffles, sortedTheta.data());
    for (int s = firstSite; s <= lastSite; ++s) {
        summary.fstPExperimentwise[s] = experimentwisePSorted(sortedFst.data(), nShuffles, obsFst[s]);
        summary.thetaPExperimentwise[s] = experimentwisePSorted(sortedTheta.data(), nShuffles, obsTheta[s]);
    }
    summary.fstExperimentwise95 = sortedFst[static_cast<std::size_t>(ranks.rank95)];
    summary.fstExperimentwise99 = sortedFst[static_cast<std::size_t>(ranks.rank99)];
    summary.thetaExperimentwise95 = sortedTheta[static_cast<std::size_t>(ranks.rank95)];
    summary.thetaExperimentwise99 = sortedTheta[static_cast<std::size_t>(ranks.rank99)];
}

} // namespace zelvora
