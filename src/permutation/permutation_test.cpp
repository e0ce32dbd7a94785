/*
 * Runs the permutation test from loading the individuals to the report. Each pass of the loop
 * writes a shuffle, tallies it, builds its allele table and computes its F statistics, whose site
 * values then go as one row to each of two scratch files, with the shuffle's maxima kept in
 * memory. Thresholds are computed once all rows are flushed, and the report follows. The tables
 * are static and shared between calls, so two tests cannot run at the same time.
 */
#include "permutation/permutation_test.hpp"

#include <array>

#include "fstats/fstats.hpp"
#include "permutation/result_format.hpp"
#include "permutation/scratch_files.hpp"
#include "permutation/shuffle.hpp"
#include "permutation/thresholds.hpp"
#include "run/allele_table.hpp"

namespace zelvora {

namespace {

// The test's own tables, kept apart from the observed ones; static for their size.
ShuffledData shuffled;
AlleleTable shuffledAlleles;
PermutationResults results;

// One row of a result file: every site's field and the line feed.
using RowText = std::array<char, MAX_SITES * RESULT_FIELD_MAX + 1>;
// Sized for MAX_SITES of the longest fields plus the line feed, so a row needs no bounds check
// while nSites stays within MAX_SITES.
RowText fstRowText;
RowText thetaRowText;

// Prints the reason before closing the scratch files, and gives the -1 that the caller returns as
// its own result.
int abandonTest(const char* reason) {
    std::printf("->%s: permutation test not performed\n", reason);
    closeAllScratchFiles();
    return -1;
}

// The row writes go unchecked as they happen. A failed one leaves the stream's error flag set,
// which ferror still sees here even when the last flush succeeds.
bool resultFilesWritten() {
    return std::fflush(results.fstFile) == 0 && std::fflush(results.thetaFile) == 0 &&
           std::ferror(results.fstFile) == 0 && std::ferror(results.thetaFile) == 0;
}

// The site values of shuffle permNo: one row of each result file, built whole and written at
// once, and the shuffle's two maxima.
void storeShuffleResults(int permNo) {
    int fstLength = 0;
    int thetaLength = 0;
    for (int s = 1; s <= siteList.nSites; ++s) {
        // Each field adds its own length: 0.25 takes 11 characters, so three such sites and the
        // line feed make a row of 34.
        fstLength += formatResultValue(fstRowText.data() + fstLength, siteResults.runFst[s]);
        thetaLength += formatResultValue(thetaRowText.data() + thetaLength, siteResults.runTheta[s]);
        // A NaN never compares greater, so it never takes the place of a maximum.
        if (results.maxFst[permNo] < siteResults.runFst[s])
            results.maxFst[permNo] = static_cast<float>(siteResults.runFst[s]);
        if (results.maxTheta[permNo] < siteResults.runTheta[s])
            results.maxTheta[permNo] = static_cast<float>(siteResults.runTheta[s]);
    }
    fstRowText[fstLength++] = '\n';
    thetaRowText[thetaLength++] = '\n';
    std::fwrite(fstRowText.data(), 1, static_cast<std::size_t>(fstLength), results.fstFile);
    std::fwrite(thetaRowText.data(), 1, static_cast<std::size_t>(thetaLength), results.thetaFile);
}

} // namespace

int runPermutationTest(int nPop, const PopNames& popName, std::FILE* inFile, std::FILE* outFile) {
    results.thetaFile = openScratchFile();
    results.fstFile = openScratchFile();
    if (results.thetaFile == nullptr || results.fstFile == nullptr)
        return abandonTest("A scratch file for the shuffle results could not be created");

    InputFault fault{};
    if (!loadIndividuals(inFile, nPop, popName, shuffled, fault)) return abandonTest(fault.text);

    int permNo = 0;
    do {
        ++permNo;
        // A shuffle whose values are all NaN keeps this -1 as its maximum.
        results.maxFst[permNo] = -1;
        results.maxTheta[permNo] = -1;
        shuffled.tally = GenotypeTally{};
        shuffled.shuffledSampleSize = {};
        shuffledAlleles = AlleleTable{};
        if (!writeShuffle(permNo, shuffled)) return abandonTest("The scratch file of a shuffle could not be written");
        tallyShuffle(nPop, popName, shuffled);
        buildAlleleTable(shuffled.tally, nPop, shuffled.shuffledSampleSize, siteList.nSites, shuffledAlleles);
        runFStatistics(shuffledAlleles.freq, nPop, shuffledAlleles.nScored, permNo, popName, outFile,
                       shuffledAlleles.het, shuffled.shuffledSampleSize);
        storeShuffleResults(permNo);
        std::printf("permutation %i completed \n", permNo);
        // Gives the slot back on every pass; the table of open scratch files has a fixed size.
        closeScratchFile(shuffled.shuffleFile);
        shuffled.shuffleFile = nullptr;
    } while (permNo < N_PERMUTATIONS);
    std::printf("Permutation completed\n");

    if (!resultFilesWritten() || !computeSiteThresholds(results))
        return abandonTest("The scratch files of the shuffle results could not be written or read back");
    // Sorts the maxima, so from here on their index is no longer the shuffle number.
    writePermutationReport(outFile, results);
    return closeAllScratchFiles();
}

} // namespace zelvora
