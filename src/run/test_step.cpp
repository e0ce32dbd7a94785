// The permutation test of a run, with the windows' and the pairs' shares: set up from the run's
// settings, run on the run's individuals, and its minutes added to the report.
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <utility>

#include "base/console.hpp"
#include "permutation/observed_planes.hpp"
#include "permutation/permutation_loop.hpp"
#include "permutation/shuffle_input.hpp"
#include "run/detail/run_state.hpp"
#include "run/detail/shuffle_notes.hpp"
#include "scatter/part_options.hpp"

namespace zelvora {

SiteSource sourceOfSites(Run& run, ObservedPlanes& observed, int threads) {
    const bool released = run.data.genotypes.blocks.empty() && run.data.sites.nSites > 0;
    if (!released || run.test.input.planes.nSites != run.data.sites.nSites) return genotypeSource(run.data);
    startObservedPlanes(observed, run.test.input, threads);
    return planesSource(observed, run.data.populations);
}

namespace {

// What the run needs of a finished test is its summary (kept) and its planes, which stand in for
// the genotypes: the rest of it (the deck, the per-site carriers, the maxima) is let go.
void keepOnlyPlanes(PermutationTest& test) {
    ShuffleInput planes = std::move(test.input);
    test = PermutationTest{};
    test.input = std::move(planes);
}

// After the main test, on its individuals: each pair of populations shuffled on its own. False,
// the reason in stopReason, when memory cannot hold it.
bool performPairsTest(Run& run, std::string& stopReason) {
    if (!pairsAsked(run.pairs)) return true;
    try {
        shuffleRunPairs(run.pairs, run.test.input, run.options, run.settings, *run.frontEnd);
        return true;
    } catch (const std::bad_alloc&) {
        stopReason = memoryNeedText("The pairwise test", runPairsBytes(run.test.input, run.settings));
        consoleMessage("%s", stopReason.c_str());
        return false;
    }
}

// Said before the test, when its q-values cannot reach 0.05 for a site or pair alone. A part's
// q-values are the gather's; a quiet run is a script's, which reads the tables; the dialogue
// keeps its lines.
void noteTooFewShuffles(const Run& run, int nShuffles) {
    if (!atCommandLine(run.plan) || run.options.quiet || isPart(run.plan)) return;
    std::string note = tooFewShufflesNote(nShuffles, run.data.sites.nSites, "sites");
    if (!note.empty()) consoleMessage("%s", note.c_str());
    if (!pairsAsked(run.pairs)) return;
    note = tooFewShufflesNote(nShuffles, run.pairs.results.nPairs, "pairs");
    if (!note.empty()) consoleMessage("%s", note.c_str());
}

// The test's options from the run's settings; a part's test shuffles its block of sites.
void setUpTest(Run& run) {
    PermutationOptions& options = run.test.options;
    options.nShuffles = run.settings.shuffles;
    options.seed = run.settings.seed;
    options.threads = runThreads(run);
    if (isPart(run.plan)) {
        // A part that read its share holds its own sites only.
        const PartShare& share = run.part.share;
        const SiteBlock block = share.share ? SiteBlock{share.ownFirst, share.ownLast}
                                            : partBlock(run.options.part, run.options.nParts, run.data.sites.nSites);
        options.firstSite = block.first;
        options.lastSite = block.last;
    }
}

// The test itself, its report appended to `testReport` (none for a part, whose results go to its
// partial). The planes stand in for the genotypes from here on (the alleles table is read from
// them): the genotypes are let go block by block as the planes are made.
bool runTheTest(Run& run, std::FILE* testReport, ShuffleProgress progress, std::string& stopReason) {
    PermutationTest& test = run.test;
    if (!isPart(run.plan))
        attachRunWindows(run.windows, test.options);
    else if (run.windows.asked)
        attachPartWindows(run.windows.layout, run.windows.values, test.options, run.part.windows);
    if (heldSites(run.plan)) {
        shuffleInputOfRun(run.data, true, test.options.threads, test.input);
        return runPermutationTestOnInput(test, run.data, testReport, progress);
    }
    return preparePermutationTest(test, run.data, run.inFile, true, stopReason) &&
           runPermutationTestOnInput(test, run.data, testReport, progress);
}

// The test run with its display; false, the reason in stopReason, when it could not complete.
bool runWithDisplay(Run& run, std::string& stopReason) {
    PermutationTest& test = run.test;
    const RunFrontEnd& frontEnd = *run.frontEnd;
    const int nShuffles = test.options.nShuffles;
    ShuffleProgress progress;
    if (frontEnd.startShuffles != nullptr)
        progress = frontEnd.startShuffles(frontEnd.display, !run.options.quiet, "", nShuffles);
    bool ran = false;
    try {
        ran = runTheTest(run, isPart(run.plan) ? nullptr : run.outFile, progress, stopReason);
    } catch (const std::bad_alloc&) {
        const std::uint64_t bytes = permutationTestBytes(run.data.sites.nLines, run.data.sites.nSites, test.options);
        test = PermutationTest{};
        consoleMessage("%s", memoryNeedText("The permutation test", bytes).c_str());
        stopReason = memoryNeedText("It", bytes);
    }
    if (frontEnd.finishShuffles != nullptr) frontEnd.finishShuffles(frontEnd.display, ran, nShuffles);
    return ran;
}

} // namespace

// The test appends its report; the run adds the minutes it took.
Failure performPermutationTest(Run& run) {
    dialogueText("Begining permutation test...\n");
    run.test = PermutationTest{};
    setUpTest(run);
    noteTooFewShuffles(run, run.test.options.nShuffles);
    std::string stopReason;
    const std::time_t t0 = std::time(nullptr);
    bool ran = runWithDisplay(run, stopReason);
    const std::time_t t1 = std::time(nullptr);
    run.testSeconds = static_cast<long long>(std::difftime(t1, t0));
    if (ran) ran = performPairsTest(run, stopReason);
    if (!ran) {
        // The report says the test was asked for, so that it cannot pass for a declined one.
        std::fprintf(run.outFile, "\nPermutation test requested but not completed. %s.\n", stopReason.c_str());
        run.reportEndsWithReason = true;
        return {EXIT_TEST_FAILED, {}};
    }
    keepPermutationResults(run.tables, run.windows, run.test.summary);
    // A part keeps its whole test for its partial, written next.
    if (!isPart(run.plan)) keepOnlyPlanes(run.test);
    // The minutes as the original timing gives them: 1/60 rounded to single precision.
    const double minutes = std::difftime(t1, t0) * static_cast<double>(1.0f / 60.0f);
    dialogueText("\nPermutation test completed in %6.1f minute(s).\n", minutes);
    std::fprintf(run.outFile, "\nPermutation test completed in %6.1f minute(s).\n", minutes);
    return {};
}

} // namespace zelvora
