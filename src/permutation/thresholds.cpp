#include "permutation/thresholds.hpp"

#include <cstdio>

#include "input/console.hpp"
#include "permutation/p_values.hpp"
#include "permutation/value_sort.hpp"

namespace zelvora {

namespace {

// Every value of every site: each file is read once, not once per site. Static for its size.
ResultColumns columns;

} // namespace

bool computeSiteThresholds(PermutationResults& results) {
    const int nSites = siteList.nSites;
    dialogueText("Obtaining 95%% and 99%% limits for Fst and Theta\n");
    for (int s = 1; s <= nSites; ++s) {
        dialogueText("\nFor seg. site: %i (%i of %i)\n", siteList.sitePos[s], s, nSites);
        dialogueText("....Reading....\n");
        // One pass over both files serves every site.
        if (s == 1 && !readResultColumns(results.store, nSites, columns)) return false;
        // The p-values take the columns while they are at hand: no second pass over the files.
        const double observedFst = siteResults.obsFst[s];
        const double observedTheta = siteResults.obsTheta[s];
        results.fstP[s] = siteP(columns.fst[s].data(), N_PERMUTATIONS, observedFst);
        results.thetaP[s] = siteP(columns.theta[s].data(), N_PERMUTATIONS, observedTheta);
        results.fstPExperimentwise[s] = experimentwiseP(results.maxFst.data(), N_PERMUTATIONS, observedFst);
        results.thetaPExperimentwise[s] = experimentwiseP(results.maxTheta.data(), N_PERMUTATIONS, observedTheta);
        results.fstColumn = columns.fst[s];
        results.thetaColumn = columns.theta[s];
        dialogueText("....sorting....\n");
        sortShuffleValues(N_PERMUTATIONS, results.fstColumn.data());
        sortShuffleValues(N_PERMUTATIONS, results.thetaColumn.data());
        results.theta95[s] = results.thetaColumn[RANK_95];
        results.theta99[s] = results.thetaColumn[RANK_99];
        results.fst95[s] = results.fstColumn[RANK_95];
        results.fst99[s] = results.fstColumn[RANK_99];
    }
    return true;
}

} // namespace zelvora
