// The shuffles' values of a two-allele site from the two sums a shuffle changes. A shuffle deals
// individuals, so a site's scored total N, its copies X of either allele and its heterozygotes H
// are the data's; only the populations' sizes n and copies x move. With pbar = X / 2N fixed, the
// weighted variance of the frequencies is D = sum(x^2 / n) / 4N - pbar^2, and nc needs sum(n^2):
// Fst(w) = D / pq and theta's three components follow from D and nc in a few operations, for any
// number of populations. Sites go through those operations eight at a time, side by side.
//
// Those values are the site formulas' in exact arithmetic, not in their order of operations, so
// each comes with a bound on how far either can lie from the exact value. Where no rounding
// boundary of a kept form (the stored six-decimal float, the float of a maximum) lies within the
// bound, the kept form is the formulas' own, bit for bit; elsewhere the caller works the site out
// the formulas' way (the guard).
#pragma once

#include <cstdint>
#include <vector>

namespace zelvora {

struct PermutationTest;

inline constexpr int SITE_LANES = 8;

// Per site s (slot 0 unused, SITE_LANES slots of padding after the last) what every shuffle
// shares; usable[s] == 0: the site takes the formulas' path.
struct TwoAlleleSites {
    int nPop = 0;
    double r = 0, spreadFactor = 0; // r / (r - 1)
    double tolerance = 0;           // the relative bound of one value's distance from the exact
    std::vector<double> inverseOf;  // [n]: 1 / n, [0] = 0
    std::vector<std::uint8_t> usable, nPlanes;
    std::vector<std::int8_t> copies[3]; // copies of the second allele in each plane
    std::vector<double> N, inverseN, inverseFourN, pbar, pbarSquared, otherSquares, pq, inversePq;
    std::vector<double> hbar, nbarTimesDf, aInverse, bFactor, hbarTerm;
};

// Fills `sites` from test.carriers and the planes.
void planTwoAlleleSites(const PermutationTest& test, TwoAlleleSites& sites);

// A usable site's two sums of one shuffle from the counts tallySite left, site by site: the plain
// reference siteLaneSums is tested against.
void twoAlleleSums(const TwoAlleleSites& sites, int s, const int* counts, double& squares, double& ratioSum);

// The values of sites s..s + SITE_LANES - 1 and their bounds, from their sums: clear[j] false
// where the formulas' own decisions (theta undefined, nc near zero) cannot be told from here.
struct GuardedLanes {
    alignas(64) double fst[SITE_LANES];
    alignas(64) double fstBound[SITE_LANES];
    alignas(64) double theta[SITE_LANES];
    alignas(64) double thetaBound[SITE_LANES];
    alignas(64) std::int64_t clear[SITE_LANES]; // nonzero: both stored values below are the formulas'
    // Theta's three components summed over both alleles, and one bound for all three, for the
    // callers that add sites' components into runs of sites.
    alignas(64) double sumA[SITE_LANES];
    alignas(64) double sumB[SITE_LANES];
    alignas(64) double sumC[SITE_LANES];
    alignas(64) double componentsBound[SITE_LANES];
    alignas(32) float fstStored[SITE_LANES];
    alignas(32) float thetaStored[SITE_LANES];
};
// Compiled for AVX-512 and for the plain instruction set, the one this processor runs chosen when
// the program is loaded; lanesVersionsHere lists those it can run, for the tests.
void twoAlleleLanes(const TwoAlleleSites& sites, int s, const double* squares, const double* ratioSum,
                    GuardedLanes& out);
struct LanesVersion {
    const char* name;
    void (*lanes)(const TwoAlleleSites& sites, int s, const double* squares, const double* ratioSum, GuardedLanes& out);
};
std::vector<LanesVersion> lanesVersionsHere();

// Lane j's stored values and the shuffle's maxima raised by them, as the formulas' values give
// them: false, with nothing written, where the guard sends the site the formulas' way.
bool keepIfClear(const GuardedLanes& lanes, int j, float& fstStored, float& thetaStored, float& maxFst,
                 float& maxTheta);

// The maximum as "if (maximum < exact) maximum = float(exact)" leaves it for every exact value
// within `bound` of `value`, when that is one and the same; false otherwise.
bool raiseIfClear(double value, double bound, float& maximum);

// The stored form of every value within `bound` of `value` (resultValueAsStored's), when it is
// one and the same float; false otherwise.
bool storedIfClear(double value, double bound, float& stored);

// The float of every value within `bound` of `value`, when it is one and the same; false otherwise.
bool floatIfClear(double value, double bound, float& rounded);

} // namespace zelvora
