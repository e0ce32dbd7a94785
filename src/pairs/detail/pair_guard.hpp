// What the pairs' test keeps of a shuffle's theta, decided from the lanes' value and its bound
// (pair_lanes.hpp) wherever every value within the bound gives the same answer, and from the
// kernel's own theta (pair_kernel.hpp) elsewhere: the p counts and the points come out as the
// kernel's values make them, bit for bit, while the kernel runs for a few shuffles only.
#pragma once

#include <functional>
#include <vector>

namespace zelvora {

// Whether every theta within `bound` of `theta` counts alike toward the pair's p (at least the
// observed once tied to it, pair_shuffles.hpp); always where the observed is undefined (p is too).
bool pairCountIsClear(double theta, double bound, double observed);

// Makes exact, through exactTheta(n), the shuffles n (1..nShuffles) whose values could stand at
// 1-based rank `rank` among the defined values sorted ascending: afterwards the value at that
// rank of theta[1..nShuffles] sorted is the one the exact values give. bound[n] == 0 marks an
// exact value (the undefined ones are exact); each one made exact gets bound 0. Returns the
// shuffles it made exact.
int settleRank(std::vector<double>& theta, std::vector<double>& bound, int nShuffles, int rank,
               const std::function<double(int)>& exactTheta);

} // namespace zelvora
