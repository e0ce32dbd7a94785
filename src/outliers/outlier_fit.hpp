// The outlier test against the genome-wide background: the distribution of the uncorrected Fst
// over the fit sites taken as a scaled chi-square, fitted by likelihood to its trimmed centre,
// and every site scored against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/run_data.hpp"
#include "outliers/outlier_options.hpp"

namespace zelvora {

// Degrees of freedom are sought in [FIT_D_MIN, FIT_D_MAX].
inline constexpr double FIT_D_MIN = 2.0;
inline constexpr double FIT_D_MAX = 100000.0;
inline constexpr int FIT_ROUNDS_MAX = 20;
inline constexpr int FIT_SITES_MIN = 20;

// What the fit found: the scale and degrees of freedom, and how it came there.
struct OutlierFit {
    double fBar = 0.0;    // sum t1 / sum t2 over the neutral fit sites
    double d = 0.0;       // the degrees of freedom
    double pi0 = 1.0;     // of the fit sites' q-values in the last round
    int sitesFitted = 0;  // fit sites with He at the least and a defined Fst_u
    int inLikelihood = 0; // the neutral ones between the trim points in the last round
    double trimLow = 0.0; // the values at the trim ranks
    double trimHigh = 0.0;
    int rounds = 0;
    bool converged = false; // false: FIT_ROUNDS_MAX rounds and the outliers still changed
};

// Every site's scores; UNDEFINED where the site is not scored, outlier 2 there (NA).
struct OutlierScores {
    std::vector<double> fstU;      // [s] t1 / t2
    std::vector<std::uint8_t> inFit; // [s] 1 for a fit site that took part in the fit
    std::vector<double> pRight;
    std::vector<double> pTwoSided;
    std::vector<double> q;
    std::vector<std::uint8_t> outlier;
    double pi0 = 1.0;    // of the q-values over every scored site
    int scored = 0;
    int high = 0;        // outliers: q <= the threshold
    int low = 0;         // sites whose left-tail p has a q at or below the threshold
    int belowMinHe = 0;  // sites of defined Fst_u left out for their He
};

// The fit over the sites marked in fitSites (1-based, from markFitSites), its tails on `threads`
// threads (the same fit for any number of them); false with the reason (one line) when it cannot
// be made.
bool fitBackground(const SiteSummaries& summaries, int nSites, const std::vector<std::uint8_t>& fitSites,
                   const OutlierOptions& options, int threads, OutlierFit& fit, std::vector<std::uint8_t>& usedInFit,
                   std::string& reason);

// Every site scored against the fit, its tails on `threads` threads (the same values for any
// number of them).
void scoreSites(const SiteSummaries& summaries, int nSites, const OutlierFit& fit,
                const std::vector<std::uint8_t>& usedInFit, const OutlierOptions& options, int threads,
                OutlierScores& scores);

// A site's right-tail p, P(chi2_d >= d x / fBar), and its left tail, each computed in its own right.
double rightTailOf(double x, double fBar, double d);
double leftTailOf(double x, double fBar, double d);

// The log-likelihood of d for n values between low and high whose logs sum to sumLog and which sum
// to sum, under the density of fBar chi2_d / d truncated to [low, high].
long double truncatedLogLikelihood(double d, double n, long double sumLog, long double sum, double fBar, double low,
                                   double high);

} // namespace zelvora
