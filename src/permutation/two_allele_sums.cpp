#include "permutation/two_allele_sums.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/genotype_codes.hpp"
#include "permutation/permutation_engine.hpp"
#include "base/cpu_features.hpp"
#include "base/genotype_codes.hpp"
#include "permutation/permutation_engine.hpp"
#include "permutation/stored_lanes.hpp"

namespace zelvora {

namespace {

constexpr double EPSILON = std::numeric_limits<double>::epsilon();
// The formulas' sums over r populations and the ones here each lie within some (r + 3) * 4
// roundings of the terms' size from the exact value; the bound takes some hundred times that, far
// below the stored form's steps (10^-6), so that it is seldom taken.
constexpr double TOLERANCE_PER_POPULATION = 0x1p-44;
constexpr int TOLERANCE_POPULATIONS_EXTRA = 16;
// Past these sizes, or with nbar this near 1, the site takes the formulas' path.
constexpr double SCORED_MAX = 0x1p40;
constexpr double NBAR_MIN = 1.5;
// An nc below this share of N loses too many digits in N - sum(n^2) / N.
constexpr double NC_SHARE_MIN = 0x1p-20;
// Any finite value is below this; NaN and infinity are not.
constexpr double INFINITY_LIMIT = std::numeric_limits<double>::max();

} // namespace

void planTwoAlleleSites(const PermutationTest& test, TwoAlleleSites& sites) {
    const GenotypePlanes& planes = test.input.planes;
    const int nPop = test.input.nPop;
    sites.nPop = nPop;
    sites.r = static_cast<double>(nPop);
    sites.spreadFactor = sites.r / (sites.r - 1);
    sites.tolerance = (nPop + TOLERANCE_POPULATIONS_EXTRA) * TOLERANCE_PER_POPULATION;
    sites.inverseOf.assign(static_cast<std::size_t>(planes.nIndividuals) + 1, 0.0);
    for (int n = 1; n <= planes.nIndividuals; ++n) sites.inverseOf[static_cast<std::size_t>(n)] = 1.0 / n;
    // The padding and the unusable sites hold ones: finite lanes, whose values nobody keeps.
    const std::size_t slots = static_cast<std::size_t>(planes.nSites) + 1 + SITE_LANES;
    sites.usable.assign(slots, 0);
    sites.nPlanes.assign(slots, 0);
    for (auto& column : sites.copies) column.assign(slots, 0);
    for (std::vector<double>* column : {&sites.N, &sites.inverseN, &sites.inverseFourN, &sites.pbar, &sites.pbarSquared,
                                        &sites.otherSquares, &sites.pq, &sites.inversePq, &sites.hbar,
                                        &sites.nbarTimesDf, &sites.aInverse, &sites.bFactor, &sites.hbarTerm})
        column->assign(slots, 1.0);
    if (nPop < 2) return;
    for (int s = 1; s <= planes.nSites; ++s) {
        const SiteCarriers& carriers = test.carriers[static_cast<std::size_t>(s)];
        const PairCarriers& pair = carriers.pair;
        if (carriers.alleles.count != 2 || pair.nPlanes < 2) continue;
        const std::size_t at = static_cast<std::size_t>(s);
        const std::size_t first = planes.firstPlane[at];
        double copies = 0, heterozygotes = 0;
        for (int q = 0; q < pair.nPlanes; ++q) {
            const double total = planes.planeTotal[first + static_cast<std::size_t>(q)];
            sites.copies[q][at] = pair.copies[1][q];
            copies += pair.copies[1][q] * total;
            heterozygotes += pair.heterozygote[1][q] * total;
        }
        const double N = carriers.factors.N;
        const double r = sites.r;
        const double pbar = copies / (2 * N), qbar = 1 - pbar;
        const double nbar = N / r;
        const double hbar = heterozygotes / N;
        if (!(copies > 0 && copies < 2 * N && N < SCORED_MAX && nbar >= NBAR_MIN)) continue;
        sites.usable[at] = 1;
        sites.nPlanes[at] = static_cast<std::uint8_t>(pair.nPlanes);
        sites.N[at] = N;
        sites.inverseN[at] = 1 / N;
        sites.inverseFourN[at] = 1 / (4 * N);
        sites.pbar[at] = pbar;
        sites.pbarSquared[at] = pbar * pbar;
        // The formulas work D out for each allele from its own squares: the other allele's S2 is
        // 1 - 2 pbar + S2 and its pbar^2 is qbar^2, so its terms have the size 1 - 2 pbar + qbar^2 + S2.
        sites.otherSquares[at] = 1 - 2 * pbar + qbar * qbar;
        sites.pq[at] = pbar * qbar;
        sites.inversePq[at] = 1 / (pbar * qbar);
        sites.hbar[at] = hbar;
        sites.nbarTimesDf[at] = nbar * (r - 1);
        sites.aInverse[at] = 1 / (nbar - 1);
        sites.bFactor[at] = nbar / (nbar - 1);
        sites.hbarTerm[at] = (2 * nbar - 1) * hbar / (4 * nbar);
    }
}

void twoAlleleSums(const TwoAlleleSites& sites, int s, const int* counts, double& squares, double& ratioSum) {
    const std::size_t at = static_cast<std::size_t>(s);
    const double* const inverse = sites.inverseOf.data();
    const int c0 = sites.copies[0][at], c1 = sites.copies[1][at], c2 = sites.copies[2][at];
    const int third = sites.nPlanes[at] == 3 ? 1 : 0; // a plane past the site's holds stale counts
    std::int64_t sumSquares = 0;
    double sum = 0.0;
    for (int p = 1; p <= sites.nPop; ++p) {
        const int* const row = counts + p * N_CODES;
        const int n = row[0] + row[1] + third * row[2];
        const int x = c0 * row[0] + c1 * row[1] + third * c2 * row[2];
        sumSquares += static_cast<std::int64_t>(n) * n;
        sum += static_cast<double>(static_cast<std::int64_t>(x) * x) * inverse[n];
    }
    squares = static_cast<double>(sumSquares); // exact: below 2^53
    ratioSum = sum;
}

namespace {

// The bounds add, for every quantity, the tolerance times the size of what it was made from: the
// formulas' operations and these differ only in roundings, each within that share of those sizes.
[[gnu::always_inline]] inline void lanesOf(const TwoAlleleSites& sites, int s, const double* squaresOf,
                                           const double* ratioSumOf, GuardedLanes& out) {
    const std::size_t at = static_cast<std::size_t>(s);
    const auto column = [at](Lanes& lanes, const std::vector<double>& values) {
        std::memcpy(&lanes, values.data() + at, sizeof lanes);
    };
    // Deliberately one load per quantity, by name: each is a vector register of the kernel below.
    Lanes N, inverseN, inverseFourN, pbarSquared, otherSquares, pq, inversePq, hbar, nbarTimesDf, aInverse, bFactor,
        hbarTerm;
    column(N, sites.N);
    column(inverseN, sites.inverseN);
    column(inverseFourN, sites.inverseFourN);
    column(pbarSquared, sites.pbarSquared);
    column(otherSquares, sites.otherSquares);
    column(pq, sites.pq);
    column(inversePq, sites.inversePq);
    column(hbar, sites.hbar);
    column(nbarTimesDf, sites.nbarTimesDf);
    column(aInverse, sites.aInverse);
    column(bFactor, sites.bFactor);
    column(hbarTerm, sites.hbarTerm);
    Lanes squares, ratioSum;
    std::memcpy(&squares, squaresOf, sizeof squares);
    std::memcpy(&ratioSum, ratioSumOf, sizeof ratioSum);
    const double K = sites.tolerance;

    const Lanes S2 = ratioSum * inverseFourN;
    const Lanes D = S2 - pbarSquared;
    const Lanes scaleD = 2 * S2 + pbarSquared + otherSquares;
    const Lanes fst = D * inversePq;
    const Lanes fstSize = fst < 0 ? -fst : fst;
    const Lanes fstBound = K * (scaleD * inversePq + fstSize);

    const Lanes squaresShare = squares * inverseN;
    const Lanes ncDivisor = N - squaresShare; // (r - 1) nc
    const LaneInts ncClear = ncDivisor > NC_SHARE_MIN * N;
    const Lanes inverseNc = 1 / ncDivisor;
    const Lanes a = nbarTimesDf * inverseNc;
    const Lanes aRelative = K * (1 + (N + squaresShare) * inverseNc);
    const Lanes s2 = D * sites.spreadFactor;
    const Lanes X = pq - D;
    const Lanes inner = s2 - (X - 0.25 * hbar) * aInverse;
    const Lanes termsSize = scaleD * sites.spreadFactor + (pq + scaleD + hbar) * aInverse;
    // Both alleles alike: each sum is twice one allele's component.
    const Lanes A = 2 * (a * inner);
    const Lanes Bterm = X - hbarTerm;
    const Lanes B = 2 * (bFactor * Bterm);
    const Lanes C = hbar;
    const Lanes sizeA = A < 0 ? -A : A, sizeB = B < 0 ? -B : B;
    const Lanes sizeAFactor = a < 0 ? -a : a, sizeInner = inner < 0 ? -inner : inner,
                sizeBterm = Bterm < 0 ? -Bterm : Bterm;
    const Lanes boundA = 2 * (sizeAFactor * K * (termsSize + sizeInner)) + sizeA * aRelative;
    const Lanes boundB = 2 * bFactor * K * (pq + scaleD + 2 * hbar + sizeBterm);
    const Lanes boundC = K * hbar;
    const Lanes denominator = A + B + C;
    const Lanes sizeDenominator = denominator < 0 ? -denominator : denominator;
    const Lanes largerAB = sizeA > sizeB ? sizeA : sizeB;
    const Lanes size = largerAB > C ? largerAB : C;
    const Lanes boundDenominator = boundA + boundB + boundC + K * (sizeA + sizeB + C);
    // The formulas call a denominator within 16 roundings of the largest sum zero: decided here
    // only when it lies clear of that line (and so at least twice its bound from zero).
    const LaneInts denominatorClear = sizeDenominator > 2 * boundDenominator + 32 * EPSILON * size;
    const Lanes inverseDenominator = 1 / denominator;
    const Lanes theta = A * inverseDenominator;
    const Lanes thetaSize = theta < 0 ? -theta : theta;
    const Lanes sizeInverse = inverseDenominator < 0 ? -inverseDenominator : inverseDenominator;
    // 1 / (|den| - bound) is at most 2 / |den| where the bound is at most half of |den|.
    const Lanes thetaBound = (boundA + thetaSize * boundDenominator) * (2 * sizeInverse) + K * thetaSize;
    // NaN and infinity fail these comparisons: such a lane is not clear.
    const LaneInts finite = (fstSize < INFINITY_LIMIT) & (thetaSize < INFINITY_LIMIT) & (thetaBound < INFINITY_LIMIT);
    LaneInts clear = ncClear & denominatorClear & finite;
    storedLanes(fst, fstBound, out.fstStored, clear);
    storedLanes(theta, thetaBound, out.thetaStored, clear);
    std::memcpy(out.fst, &fst, sizeof fst);
    std::memcpy(out.fstBound, &fstBound, sizeof fstBound);
    std::memcpy(out.theta, &theta, sizeof theta);
    std::memcpy(out.thetaBound, &thetaBound, sizeof thetaBound);
    std::memcpy(out.clear, &clear, sizeof clear);
    // The formulas add the two alleles' components: one more rounding of the sum's size.
    const Lanes largerBound = boundA > boundB ? boundA : boundB;
    const Lanes componentsBound = (largerBound > boundC ? largerBound : boundC) + K * size;
    std::memcpy(out.sumA, &A, sizeof A);
    std::memcpy(out.sumB, &B, sizeof B);
    std::memcpy(out.sumC, &C, sizeof C);
    std::memcpy(out.componentsBound, &componentsBound, sizeof componentsBound);
}

using LanesKernel = void (*)(const TwoAlleleSites&, int, const double*, const double*, GuardedLanes&);

void lanesPortable(const TwoAlleleSites& sites, int s, const double* squares, const double* ratioSum,
                   GuardedLanes& out) {
    lanesOf(sites, s, squares, ratioSum, out);
}

#if defined(__x86_64__)
__attribute__((target("avx512f,avx512dq"))) void lanesWide(const TwoAlleleSites& sites, int s, const double* squares,
                                                           const double* ratioSum, GuardedLanes& out) {
    lanesOf(sites, s, squares, ratioSum, out);
}
#endif

// As for the tally kernel: the resolver runs before a sanitizer's runtime is set up.
__attribute__((no_sanitize("address", "undefined"))) bool wideLanes() { return cpuHas(CpuFeature::Avx512Dq); }

} // namespace

// The resolver of this kernel's versions, deliberately of the one form every dispatched
// kernel's resolver has (base/cpu_features.hpp): an ifunc takes one resolver per function.
extern "C" __attribute__((no_sanitize("address", "undefined"))) LanesKernel zelvoraResolveTwoAlleleLanes() {
#if defined(__x86_64__)
    if (wideLanes()) return lanesWide;
#endif
    return lanesPortable;
}

#if defined(__x86_64__)
void twoAlleleLanes(const TwoAlleleSites& sites, int s, const double* squares, const double* ratioSum,
                    GuardedLanes& out) __attribute__((ifunc("zelvoraResolveTwoAlleleLanes")));
#else
void twoAlleleLanes(const TwoAlleleSites& sites, int s, const double* squares, const double* ratioSum,
                    GuardedLanes& out) {
    lanesPortable(sites, s, squares, ratioSum, out);
}
#endif

std::vector<LanesVersion> lanesVersionsHere() {
    std::vector<LanesVersion> versions = {{"portable", lanesPortable}};
#if defined(__x86_64__)
    if (wideLanes()) versions.push_back({"avx512", lanesWide});
#endif
    return versions;
}

bool keepIfClear(const GuardedLanes& lanes, int j, float& fstStored, float& thetaStored, float& maxFst,
                 float& maxTheta) {
    if (lanes.clear[j] == 0) return false;
    const double fst = lanes.fst[j], fstBound = lanes.fstBound[j];
    const double theta = lanes.theta[j], thetaBound = lanes.thetaBound[j];
    // A maximum moves when the value is above it (as a double), to the value's float; most
    // values lie far below it.
    float newMaxFst = maxFst, newMaxTheta = maxTheta;
    if (!(fst + fstBound <= maxFst) && !raiseIfClear(fst, fstBound, newMaxFst)) return false;
    if (!(theta + thetaBound <= maxTheta) && !raiseIfClear(theta, thetaBound, newMaxTheta)) return false;
    fstStored = lanes.fstStored[j];
    thetaStored = lanes.thetaStored[j];
    maxFst = newMaxFst;
    maxTheta = newMaxTheta;
    return true;
}

bool raiseIfClear(double value, double bound, float& maximum) {
    if (value + bound <= maximum) return true; // every value within the bound leaves it
    if (!(value - bound > maximum)) return false;
    return floatIfClear(value, bound, maximum);
}

bool storedIfClear(double value, double bound, float& stored) {
    const double magnitude = std::fabs(value);
    // Clear of zero (whose sign the stored form keeps) and of the values stored through text.
    if (!(magnitude > bound && magnitude + bound < STORED_SMALL_LIMIT)) return false;
    const double scaled = magnitude * STORED_MILLION;
    const std::int64_t whole = static_cast<std::int64_t>(scaled);
    const double fraction = scaled - static_cast<double>(whole);
    // The only boundary of the rounding to millionths is a fraction of one half.
    if (!(std::fabs(fraction - 0.5) > STORED_TIE_MARGIN + 2 * bound * STORED_MILLION)) return false;
    const std::int64_t millionths = whole + (fraction > 0.5 ? 1 : 0);
    const float rounded = static_cast<float>(millionths) / static_cast<float>(STORED_MILLION);
    stored = value < 0 ? -rounded : rounded;
    return true;
}

bool floatIfClear(double value, double bound, float& rounded) {
    if (!(std::fabs(value) > bound)) return false;
    const float low = static_cast<float>(value - bound);
    const float high = static_cast<float>(value + bound);
    if (low != high) return false;
    rounded = low;
    return true;
}

} // namespace zelvora
