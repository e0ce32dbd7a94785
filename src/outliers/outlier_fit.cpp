#include "outliers/outlier_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "base/site_blocks.hpp"
#include "numeric/bounded_maximum.hpp"
#include "numeric/gamma_tail.hpp"
#include "numeric/undefined_value.hpp"
#include "outliers/detail/storey_q.hpp"

namespace zelvora {

namespace {

double fstUOf(const SiteSummaries& summaries, int s) { return summaries.uncorrectedT1[s] / summaries.uncorrectedT2[s]; }

bool scorable(const SiteSummaries& summaries, int s, double minHe) {
    return std::isfinite(summaries.uncorrectedT2[s]) && summaries.expectedHet[s] >= minHe;
}

// The value at 1-based rank `rank` of the sorted values, the rank kept within them.
double valueAtRank(const std::vector<double>& sorted, long long rank) {
    rank = std::clamp<long long>(rank, 1, static_cast<long long>(sorted.size()));
    return sorted[static_cast<std::size_t>(rank - 1)];
}

// What one round fits to: the neutral sites' sums, in site order.
// The sums in extended precision: the likelihood is flat at its maximum, so its rounding decides
// the last digits of d, and with them those of every p.
struct RoundSums {
    double fBar;
    double low; // the likelihood's interval
    double high;
    double n;
    long double sumLog;
    long double sum;
};

RoundSums sumsOfRound(const SiteSummaries& summaries, const std::vector<int>& usable,
                      const std::vector<std::uint8_t>& neutral,
                      const OutlierFit& fit) {
    double t1 = 0.0, t2 = 0.0;
    for (std::size_t i = 0; i < usable.size(); ++i)
        if (neutral[i]) {
            t1 += summaries.uncorrectedT1[usable[i]];
            t2 += summaries.uncorrectedT2[usable[i]];
        }
    RoundSums sums{t1 / t2, 0.0, fit.trimHigh, 0.0, 0.0, 0.0};
    sums.low = std::max(sums.fBar / 100.0, fit.trimLow);
    for (std::size_t i = 0; i < usable.size(); ++i) {
        const double x = fstUOf(summaries, usable[i]);
        if (!neutral[i] || x < sums.low || x > sums.high || !(x > 0.0)) continue;
        sums.n += 1.0;
        sums.sumLog += std::log(x);
        sums.sum += x;
    }
    return sums;
}

// Brent's method finds the maximum to about the square root of the likelihood's rounding, where
// the likelihood stops telling nearby d apart; its slope still does. A few secant steps on the
// slope, taken by central differences in extended precision, place d to near its last digits.
double polishedMaximum(const std::function<long double(double)>& likelihood, double d, double from, double to) {
    auto slope = [&likelihood](double at) {
        const double h = 1e-5 * at;
        return (likelihood(at + h) - likelihood(at - h)) / (2 * static_cast<long double>(h));
    };
    double previous = d * (1.0 - 1e-6);
    long double previousSlope = slope(previous);
    for (int step = 0; step < 8; ++step) {
        const long double here = slope(d);
        if (here == previousSlope) break;
        const double next = static_cast<double>(d - here * (d - previous) / (here - previousSlope));
        if (!(next > from && next < to)) break;
        previous = d;
        previousSlope = here;
        d = next;
        if (std::fabs(d - previous) <= 1e-14 * d) break;
    }
    return d;
}

// The d of greatest likelihood: the best of a grid even in log d, then Brent's method between
// its neighbours. False when it lies at either end of the range searched.
bool maximiseLikelihood(const RoundSums& sums, double& d) {
    const std::function<long double(double)> likelihood = [&sums](double dof) {
        return truncatedLogLikelihood(dof, sums.n, sums.sumLog, sums.sum, sums.fBar, sums.low, sums.high);
    };
    constexpr int GRID = 64;
    const double step = std::log(FIT_D_MAX / FIT_D_MIN) / GRID;
    int best = 0;
    long double bestValue = -std::numeric_limits<long double>::infinity();
    for (int g = 0; g <= GRID; ++g) {
        const double value = likelihood(FIT_D_MIN * std::exp(step * g));
        if (value > bestValue) {
            best = g;
            bestValue = value;
        }
    }
    if (!std::isfinite(bestValue)) return false;
    const double from = FIT_D_MIN * std::exp(step * std::max(0, best - 1));
    const double to = best + 1 >= GRID ? FIT_D_MAX : FIT_D_MIN * std::exp(step * (best + 1));
    // Brent's method compares doubles: the likelihood's excess over the grid's best keeps the digits
    // that tell nearby d apart, which the likelihood itself, in the thousands, would round away.
    const BoundedMaximum found =
        boundedMaximum([&](double dof) { return static_cast<double>(likelihood(dof) - bestValue); }, from, to, 1e-10);
    d = polishedMaximum(likelihood, found.at, from, to);
    return d > FIT_D_MIN * (1.0 + 1e-6) && d < FIT_D_MAX * (1.0 - 1e-6);
}

// The right-tail p of every usable site under the round's fit, and their q-values.
StoreyQ qOfRound(const SiteSummaries& summaries, const std::vector<int>& usable, double fBar, double d, int threads) {
    std::vector<double> p(usable.size());
    const double half = d / 2.0;
    const double logGammaHalf = std::lgamma(half);
    // Each p on its own: the same values on any number of threads.
    forEachSiteBlock(threads, static_cast<int>(usable.size()), [&](int, int first, int last) {
        for (int i = first - 1; i < last; ++i) {
            const std::size_t at = static_cast<std::size_t>(i);
            p[at] = upperGammaRegularized(half, half * fstUOf(summaries, usable[at]) / fBar, logGammaHalf);
        }
    });
    return storeyQ(p);
}

bool refuse(std::string& reason, const char* format, double value) {
    char text[200];
    std::snprintf(text, sizeof text, format, value);
    reason = text;
    return false;
}

// The fit sites that can take part: He at the least, Fst_u defined; and the trim points.
bool usableSites(const SiteSummaries& summaries, int nSites, const std::vector<std::uint8_t>& fitSites,
                 const OutlierOptions& options, std::vector<int>& usable, OutlierFit& fit, std::string& reason) {
    std::vector<double> sorted;
    for (int s = 1; s <= nSites; ++s)
        if (fitSites[static_cast<std::size_t>(s)] && scorable(summaries, s, options.minHe)) {
            usable.push_back(s);
            sorted.push_back(fstUOf(summaries, s));
        }
    fit.sitesFitted = static_cast<int>(usable.size());
    if (usable.size() < static_cast<std::size_t>(FIT_SITES_MIN))
        return refuse(reason, "The outlier fit cannot be made: %.0f usable fit sites, fewer than 20",
                      static_cast<double>(usable.size()));
    std::sort(sorted.begin(), sorted.end());
    const double m = static_cast<double>(sorted.size());
    fit.trimLow = valueAtRank(sorted, static_cast<long long>(std::ceil(m * options.trimLow)));
    fit.trimHigh = valueAtRank(sorted, static_cast<long long>(std::floor(m * (1.0 - options.trimHigh))));
    if (fit.trimLow < 0.0)
        return refuse(reason, "The outlier fit cannot be made: the low trim point %.6g is below 0", fit.trimLow);
    if (fit.trimHigh >= 1.0)
        return refuse(reason, "The outlier fit cannot be made: the high trim point %.6g is not below 1", fit.trimHigh);
    return true;
}

} // namespace

double rightTailOf(double x, double fBar, double d) {
    return upperGammaRegularized(d / 2.0, d / 2.0 * x / fBar, std::lgamma(d / 2.0));
}

double leftTailOf(double x, double fBar, double d) {
    return lowerGammaRegularized(d / 2.0, d / 2.0 * x / fBar, std::lgamma(d / 2.0));
}

// Whitlock & Lotterhos (2015, Am Nat 186:S24), eq. 1 and the likelihood of their appendix: the
// density of X = fBar Y / d, Y ~ chi2_d, is (d / fBar) g(d x / fBar), with
// ln g(y) = (d/2 - 1) ln y - y/2 - (d/2) ln 2 - ln Gamma(d/2), over its mass between the trim
// points. Only the values' count, sum of logs and sum enter, so a value of d costs no pass over
// the sites.
long double truncatedLogLikelihood(double d, double n, long double sumLog, long double sum, double fBar, double low,
                                   double high) {
    const long double half = static_cast<long double>(d) / 2;
    const long double logGammaHalf = std::lgamma(half);
    const long double mass = gammaIntervalProbability(half, half * low / fBar, half * high / fBar, logGammaHalf);
    if (!(mass > 0)) return -std::numeric_limits<long double>::infinity();
    const long double logScale = std::log(static_cast<long double>(d) / fBar);
    return n * logScale + (half - 1) * (n * logScale + sumLog) - half * sum / fBar - n * half * std::log(2.0L) -
           n * logGammaHalf - n * std::log(mass);
}

bool fitBackground(const SiteSummaries& summaries, int nSites, const std::vector<std::uint8_t>& fitSites,
                   const OutlierOptions& options, int threads, OutlierFit& fit, std::vector<std::uint8_t>& usedInFit,
                   std::string& reason) {
    fit = OutlierFit{};
    std::vector<int> usable;
    if (!usableSites(summaries, nSites, fitSites, options, usable, fit, reason)) return false;
    usedInFit.assign(static_cast<std::size_t>(nSites) + 1, 0);
    for (int s : usable) usedInFit[static_cast<std::size_t>(s)] = 1;
    // The first round's neutral sites: those with some differentiation.
    std::vector<std::uint8_t> neutral(usable.size());
    for (std::size_t i = 0; i < usable.size(); ++i) neutral[i] = fstUOf(summaries, usable[i]) > 0.0 ? 1 : 0;
    for (fit.rounds = 1; fit.rounds <= FIT_ROUNDS_MAX; ++fit.rounds) {
        const RoundSums sums = sumsOfRound(summaries, usable, neutral, fit);
        fit.inLikelihood = static_cast<int>(sums.n);
        if (sums.n < FIT_SITES_MIN || !(sums.fBar > 0.0))
            return refuse(reason,
                          "The outlier fit cannot be made: %.0f neutral sites between the trim points, fewer than 20",
                          sums.n);
        fit.fBar = sums.fBar;
        if (!maximiseLikelihood(sums, fit.d))
            return refuse(reason,
                          fit.d < 2 * FIT_D_MIN ? "The outlier fit cannot be made: the likelihood has no maximum inside d "
                                                  "from 2 to 100000, its greatest at d = %.0f (fewer independent "
                                                  "populations than the fit needs)"
                                                : "The outlier fit cannot be made: the likelihood has no maximum inside d "
                                                  "from 2 to 100000, still growing at d = %.0f",
                          fit.d < 2 * FIT_D_MIN ? FIT_D_MIN : FIT_D_MAX);
        const StoreyQ q = qOfRound(summaries, usable, fit.fBar, fit.d, threads);
        fit.pi0 = q.pi0;
        bool changed = false;
        for (std::size_t i = 0; i < usable.size(); ++i) {
            const std::uint8_t next = q.q[i] <= options.qThreshold ? 0 : 1;
            changed = changed || next != neutral[i];
            neutral[i] = next;
        }
        if (!changed) {
            fit.converged = true;
            return true;
        }
    }
    fit.rounds = FIT_ROUNDS_MAX;
    return true;
}

void scoreSites(const SiteSummaries& summaries, int nSites, const OutlierFit& fit,
                const std::vector<std::uint8_t>& usedInFit, const OutlierOptions& options, int threads,
                OutlierScores& scores) {
    const std::size_t slots = static_cast<std::size_t>(nSites) + 1;
    scores.fstU.assign(slots, UNDEFINED);
    scores.inFit = usedInFit;
    scores.inFit.resize(slots, 0);
    scores.pRight.assign(slots, UNDEFINED);
    scores.pTwoSided.assign(slots, UNDEFINED);
    scores.q.assign(slots, UNDEFINED);
    scores.outlier.assign(slots, 2);
    std::vector<double> left(slots, UNDEFINED);
    const double half = fit.d / 2.0;
    const double logGammaHalf = std::lgamma(half);
    forEachSiteBlock(threads, nSites, [&](int, int first, int last) {
        for (int s = first; s <= last; ++s) {
            if (!std::isfinite(summaries.uncorrectedT2[s])) continue;
            const double x = fstUOf(summaries, s);
            scores.fstU[static_cast<std::size_t>(s)] = x;
            if (!(summaries.expectedHet[s] >= options.minHe)) continue;
            double right = 0.0;
            gammaTails(half, half * x / fit.fBar, logGammaHalf, left[static_cast<std::size_t>(s)], right);
            scores.pRight[static_cast<std::size_t>(s)] = right;
            scores.pTwoSided[static_cast<std::size_t>(s)] = std::min(1.0, 2.0 * std::min(right, 1.0 - right));
        }
    });
    std::vector<double> rights, lefts;
    std::vector<int> scoredSites;
    scores.belowMinHe = 0;
    for (int s = 1; s <= nSites; ++s) {
        const std::size_t slot = static_cast<std::size_t>(s);
        if (std::isnan(scores.pRight[slot])) {
            if (!std::isnan(scores.fstU[slot])) ++scores.belowMinHe;
            continue;
        }
        scoredSites.push_back(s);
        rights.push_back(scores.pRight[slot]);
        lefts.push_back(left[slot]);
    }
    const StoreyQ q = storeyQ(rights);
    const StoreyQ qLeft = storeyQ(lefts);
    scores.pi0 = q.pi0;
    scores.scored = static_cast<int>(scoredSites.size());
    scores.high = scores.low = 0;
    for (std::size_t i = 0; i < scoredSites.size(); ++i) {
        const std::size_t slot = static_cast<std::size_t>(scoredSites[i]);
        scores.q[slot] = q.q[i];
        scores.outlier[slot] = q.q[i] <= options.qThreshold ? 1 : 0;
        scores.high += scores.outlier[slot];
        if (qLeft.q[i] <= options.qThreshold) ++scores.low;
    }
}

} // namespace zelvora
