#include "permutation/detail/hooked_sites.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "permutation/genotype_planes.hpp"
#include "permutation/shuffle_statistics.hpp"

namespace zelvora {

namespace {

double larger(double x, double y) { return x > y ? x : y; }

} // namespace

double sumSlackOf(std::int64_t sumSitesMax) {
    // Each of the two sums of k terms lies within (k - 1) u / (1 - (k - 1) u) of the terms'
    // sizes from its exact sum (u half the epsilon): both together within k epsilon for any k
    // this program meets.
    const double terms = static_cast<double>(std::max<std::int64_t>(sumSitesMax, 1));
    return (terms + 1) * std::numeric_limits<double>::epsilon();
}

void laneSiteValues(const GuardedLanes& lanes, int j, double slack, ShuffleSiteValues& values,
                    ShuffleSiteBounds& bounds) {
    values.fst = lanes.fst[j];
    values.theta = lanes.theta[j];
    values.sumA = lanes.sumA[j];
    values.sumB = lanes.sumB[j];
    values.sumC = lanes.sumC[j];
    const double componentsSize =
        larger(larger(std::fabs(values.sumA), std::fabs(values.sumB)), std::fabs(values.sumC)) +
        lanes.componentsBound[j];
    bounds.fst = lanes.fstBound[j] + slack * (std::fabs(values.fst) + lanes.fstBound[j]);
    bounds.theta = lanes.thetaBound[j];
    bounds.components = lanes.componentsBound[j] + slack * componentsSize;
}

ShuffleSiteBounds exactSiteBounds(const ShuffleSiteValues& values, double slack) {
    ShuffleSiteBounds bounds;
    // A value that is not finite makes its sums so: the hook then goes the formulas' way.
    bounds.fst = slack * std::fabs(values.fst);
    bounds.components = slack * larger(larger(std::fabs(values.sumA), std::fabs(values.sumB)), std::fabs(values.sumC));
    return bounds;
}

void exactSiteValues(const void* job, int s, ShuffleSiteValues& out) {
    const ExactSiteJob& own = *static_cast<const ExactSiteJob*>(job);
    const PermutationTest& test = *own.test;
    int* const counts = own.worker->counts.data();
    tallySite(test.input.planes, s, own.mask, test.input.nPop, counts);
    fusedSiteValues(test, s, counts, *own.worker, out);
}

} // namespace zelvora
