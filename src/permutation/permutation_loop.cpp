#include "permutation/permutation_loop.hpp"

#include <cstdio>

#include "fstats/fstats.hpp"
#include "input/allele_table.hpp"
#include "input/console.hpp"
#include "permutation/permutation_report.hpp"
#include "permutation/result_store.hpp"
#include "permutation/scratch_files.hpp"
#include "permutation/shuffle.hpp"
#include "permutation/shuffle_tally.hpp"
#include "permutation/thresholds.hpp"

namespace zelvora {

namespace {

// The test's own tables, kept apart from the observed ones; static for their size.
ShuffledData shuffled;
AlleleTable shuffledAlleles;
PermutationResults results;
char stopReason[256];

int abandonTest(const char* reason) {
    std::snprintf(stopReason, sizeof stopReason, "%s", reason);
    consoleMessage("%s: permutation test not performed", reason);
    closeAllScratchFiles();
    return -1;
}

const char* shuffleFaultReason(ShuffleFault fault) {
    switch (fault) {
    case ShuffleFault::NotCreated: return "The scratch file of a shuffle could not be created";
    case ShuffleFault::NotWritten: return "The scratch file of a shuffle could not be written";
    default: return "The scratch file of a shuffle did not read back as it was written";
    }
}

// Every shuffle deals out the same characters, so every shuffle meets the same unknown ones:
// the dialogue reports them for the first shuffle, and the others would only repeat it (a file
// of unknown characters would print billions of lines). The command line leaves them out: the
// reader has reported every unknown character once.
void reportUnknownCharacters(int permNo, long count) {
    if (permNo != 1 || !inDialogue()) return;
    for (long u = 0; u < count; ++u) std::fputs("Unknow character\n", stdout);
}

// The site values of shuffle permNo: one row of each result file, and the shuffle's two maxima.
void storeShuffleResults(int permNo) {
    for (int s = 1; s <= siteList.nSites; ++s) {
        // A NaN never compares greater, so it never takes the place of a maximum.
        if (results.maxFst[permNo] < siteResults.runFst[s])
            results.maxFst[permNo] = static_cast<float>(siteResults.runFst[s]);
        if (results.maxTheta[permNo] < siteResults.runTheta[s])
            results.maxTheta[permNo] = static_cast<float>(siteResults.runTheta[s]);
    }
    writeResultRow(results.store, siteList.nSites, siteResults.runFst, siteResults.runTheta);
}

} // namespace

const char* permutationStopReason() { return stopReason; }

int runPermutationTest(int nPop, const PopNames& popName, std::FILE* inFile, std::FILE* outFile,
                       ShuffleProgress progress) {
    stopReason[0] = '\0';
    if (!openResultStore(results.store))
        return abandonTest("A scratch file for the shuffle results could not be created");

    InputFault fault{};
    if (!loadIndividuals(inFile, nPop, popName, shuffled, fault)) return abandonTest(fault.text);

    int permNo = 0;
    do {
        ++permNo;
        results.maxFst[permNo] = -1;
        results.maxTheta[permNo] = -1;
        shuffled.tally = GenotypeTally{};
        shuffled.shuffledSampleSize = {};
        shuffledAlleles = AlleleTable{};
        // The shuffle reaches the tally through a scratch file in the input's record format, not in
        // memory: the file is the shuffled data set of the design, and what the tally counts (the
        // populations as runs of names, the "Unknow character" lines) is what reading that file gives.
        // One write and one read per shuffle keep its cost to the system's file calls.
        ShuffleFault written = writeShuffle(permNo, shuffled);
        if (written != ShuffleFault::None) return abandonTest(shuffleFaultReason(written));
        // Thresholds from shuffles that were never read back would pass for results.
        if (!tallyShuffle(nPop, popName, shuffled)) return abandonTest(shuffleFaultReason(ShuffleFault::NotReadBack));
        reportUnknownCharacters(permNo, shuffled.unknownChars);
        buildAlleleTable(shuffled.tally, nPop, shuffled.shuffledSampleSize, siteList.nSites, shuffledAlleles);
        runFStatistics(shuffledAlleles.freq, nPop, shuffledAlleles.nScored, permNo, popName, outFile,
                       shuffledAlleles.het, shuffled.shuffledSampleSize);
        storeShuffleResults(permNo);
        dialogueText("permutation %i completed \n", permNo);
        if (progress != nullptr) progress(permNo, N_PERMUTATIONS);
        closeScratchFile(shuffled.shuffleFile);
        shuffled.shuffleFile = nullptr;
    } while (permNo < N_PERMUTATIONS);
    dialogueText("Permutation completed\n");

    if (!resultRowsWritten(results.store) || !computeSiteThresholds(results))
        return abandonTest("The scratch files of the shuffle results could not be written or read back");
    writePermutationReport(outFile, results);
    return closeAllScratchFiles();
}

// The report has sorted the maxima: the experimentwise thresholds are its ranks.
void summarizePermutationTest(PermutationSummary& summary) {
    summary.fst95 = results.fst95;
    summary.fst99 = results.fst99;
    summary.theta95 = results.theta95;
    summary.theta99 = results.theta99;
    summary.fstP = results.fstP;
    summary.thetaP = results.thetaP;
    summary.fstPExperimentwise = results.fstPExperimentwise;
    summary.thetaPExperimentwise = results.thetaPExperimentwise;
    summary.fstExperimentwise95 = results.maxFst[RANK_95];
    summary.fstExperimentwise99 = results.maxFst[RANK_99];
    summary.thetaExperimentwise95 = results.maxTheta[RANK_95];
    summary.thetaExperimentwise99 = results.maxTheta[RANK_99];
}

} // namespace zelvora
