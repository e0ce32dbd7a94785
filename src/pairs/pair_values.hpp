// The pairwise statistics of a run: for every pair of populations i < j, the Weir-Cockerham
// estimator on the two populations alone, its theta the ratio of sums over sites, and the mean
// per-site Fst(w) of the two; with the permutation test, the pair's shuffled thetas.
#pragma once

#include <climits>
#include <vector>

#include "fstats/block_jackknife.hpp"
#include "fstats/fstats.hpp"
#include "fstats/site_pass.hpp"
#include "base/run_data.hpp"

namespace zelvora {

struct PairValues {
    int p1 = 0;
    int p2 = 0;
    int n1 = 0; // the individuals of each population
    int n2 = 0;
    int nSites = 0;   // sites whose components enter the sums: an allele varies in the pair, all finite
    double sumA = 0.0; // the components summed over those sites
    double sumB = 0.0;
    double sumC = 0.0;
    double theta = 0.0; // sumA / (sumA + sumB + sumC); UNDEFINED when that is not defined
    int nFstSites = 0;  // sites with an allele that varies in the pair
    double fstW = 0.0;  // the mean of their Fst(w); UNDEFINED without one
    // The permutation test's, UNDEFINED until it ran.
    double theta95 = 0.0;
    double theta99 = 0.0;
    double thetaP = 0.0;
    // Hudson's Fst: its sums over the sites where it is defined (hudson.hpp) and their ratio.
    int nHudsonSites = 0;
    double hudsonNum = 0.0;
    double hudsonDen = 0.0;
    double hudsonFst = 0.0;
    double hudsonP = 0.0; // the permutation test's, from the same shuffles as theta's
    // The block jackknife's standard errors, UNDEFINED unless asked for (or too few blocks).
    double thetaSe = 0.0;
    double hudsonSe = 0.0;
};

// The pairs in table order: (1, 2), (1, 3), ..., (1, nPop), (2, 3), ..., one slot each from 1.
struct PairsResults {
    int nPop = 0;
    int nPairs = 0;
    std::vector<PairValues> pair; // [1..nPairs]
    bool permutationRan = false;
    bool jackknife = false; // the standard errors were asked for: their columns are written
    bool hudsonTested = false; // the test's shuffles gave Hudson's Fst its p-values too
    std::vector<double> distance; // [y] with the distances of a test of isolation by distance; empty otherwise
};

// The pair number of populations p1 < p2 among nPop, in table order (1 for (1, 2)).
int pairIndex(int nPop, int p1, int p2);

// The statistics of one site on the two populations alone, through the site formulas themselves.
struct PairSite {
    bool varies = false; // an allele varies in the pair
    double fstW = 0.0;
    bool finite = false; // the components have values (they enter the sums)
    double sumA = 0.0, sumB = 0.0, sumC = 0.0;
    bool hudsonDefined = false;
    double hudsonNum = 0.0, hudsonDen = 0.0;
};
PairSite pairSiteValues(const SiteData& site, int p1, int p2, SiteScratch& scratch);

// The observed values of every pair, each site's data from `source` (its genotypes, say) worked
// out once for all pairs, on `threads` threads; each pair's sums are taken in site order, so
// they are the same on any number of threads. Of pairs firstPair..lastPair only when a part of a
// split run computes its share (the others keep their populations and sizes, and zeros). With a
// jackknife rule, each pair's standard errors from its own informative sites.
void observePairs(const RunData& run, const SiteSource& source, int threads, PairsResults& results, int firstPair = 1,
                  int lastPair = INT_MAX, const JackknifeRule& jackknife = {});

} // namespace zelvora
