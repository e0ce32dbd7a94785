// Eight windows' shuffle values side by side, from their sums of fast site values: each window's
// mean Fst(w) and theta, their bounds, their stored forms and whether the bounds decide those
// (window_guard.hpp's rule, lane by lane). Compiled for AVX-512 and for the plain instruction set,
// the one this processor runs chosen when the program is loaded.
#pragma once

#include <cstdint>
#include <vector>

#include "permutation/two_allele_sums.hpp"
#include "windows/window_values.hpp"

namespace zelvora {

inline constexpr int WINDOW_LANES = SITE_LANES;

struct WindowLaneSums {
    alignas(64) double sumA[WINDOW_LANES];
    alignas(64) double sumB[WINDOW_LANES];
    alignas(64) double sumC[WINDOW_LANES];
    alignas(64) double sumFst[WINDOW_LANES];
    alignas(64) double componentsBound[WINDOW_LANES];
    alignas(64) double fstBound[WINDOW_LANES];
    alignas(64) double inverseFstSites[WINDOW_LANES]; // 1 / nFstSites; 0: none, no decided Fst(w)
    void set(int j, const WindowSums& sums, double inverseFst) {
        sumA[j] = sums.sumA;
        sumB[j] = sums.sumB;
        sumC[j] = sums.sumC;
        sumFst[j] = sums.sumFst;
        componentsBound[j] = sums.componentsBound;
        fstBound[j] = sums.fstBound;
        inverseFstSites[j] = inverseFst;
    }
};

struct WindowLaneValues {
    alignas(64) double fst[WINDOW_LANES];
    alignas(64) double fstBound[WINDOW_LANES];
    alignas(64) double theta[WINDOW_LANES];
    alignas(64) double thetaBound[WINDOW_LANES];
    alignas(64) std::int64_t fstClear[WINDOW_LANES]; // nonzero: fstStored is the formulas' own
    alignas(64) std::int64_t thetaClear[WINDOW_LANES];
    alignas(32) float fstStored[WINDOW_LANES];
    alignas(32) float thetaStored[WINDOW_LANES];
};

void windowLanes(const WindowLaneSums& sums, WindowLaneValues& out);

struct WindowLanesVersion {
    const char* name;
    void (*lanes)(const WindowLaneSums& sums, WindowLaneValues& out);
};
std::vector<WindowLanesVersion> windowLanesVersionsHere();

// Lane j's stored values and the maxima they raise, where the bounds decide them all (a
// statistic of no site: the undefined value, no maximum raised); false, nothing written, else.
bool keepWindowLane(const WindowLaneValues& values, int j, int nSites, int nFstSites, float& fstStored,
                    float& thetaStored, float& maxFst, float& maxTheta);

} // namespace zelvora
