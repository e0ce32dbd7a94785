// The size of the permutation test and the ranks its thresholds are read at, apart from the
// rest of the test so that the files below the loop need nothing else from it.
#pragma once

namespace zelvora {

inline constexpr int N_PERMUTATIONS = 10000;
inline constexpr int DESIGN_SEED = -2; // the seed of the design's random stream
inline constexpr int RANK_95 = 9500; // 95% of N_PERMUTATIONS
inline constexpr int RANK_99 = 9900; // 99% of N_PERMUTATIONS

} // namespace zelvora
