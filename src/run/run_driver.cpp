#include "run/run_driver.hpp"

#include <cstdio>
#include <memory>

#include "base/console.hpp"
#include "base/file_commit.hpp"
#include "pairs/pair_shuffles.hpp"
#include "run/detail/run_state.hpp"

namespace zelvora {

Failure said(const Run& run, Failure failure) {
    if ((!failure.text.empty() || !failure.systemReason.empty()) && run.frontEnd->sayFailure != nullptr)
        run.frontEnd->sayFailure(failure);
    failure.text.clear();
    failure.systemReason.clear();
    return failure;
}

namespace {

// How a run ends: with its report complete (the test performed or not), or cut short by a
// failed step, which the console closes with a last line.
enum class Ending { ReportComplete, Terminated };

// A part's partial, once the run completed; the report's few lines went to /dev/null.
int finishPart(Run& run, bool completed, int status) {
    if (run.outFile != nullptr) std::fclose(run.outFile);
    run.outFile = nullptr;
    if (!completed) return status;
    return writePartialFile(run) ? status : EXIT_WRITE_FAILED;
}

// Isolation by distance after the test, before the outlier section and the pairs table (whose
// distance column it fills): its permutations follow the pairs' in their stream (none drawn
// without the test).
void endWithIsolation(Run& run) {
    if (!ibdAsked(run.ibd) || run.outFile == nullptr) return;
    const RandomStream stream = run.pairs.shuffled ? run.pairs.streamAfter : pairsStream(run.settings.seed);
    testRunIsolation(run.ibd, run.pairs.results, run.settings.shuffles, stream);
    writeIsolationLines(run.outFile, run.ibd);
}

// The tables of a completed run, written into their new files and added to the run's commit.
void writeCompletedTables(Run& run) {
    FileCommit& commit = run.pending.commit;
    endWithIsolation(run);
    writeRunPairs(run.pairs, run.data.populations, commit);
    const int threads = runThreads(run);
    writeOutliers(run.outliers, run.data, threads, commit);
    // Only the alleles table reads the sites again.
    ObservedPlanes observed;
    const SiteSource source =
        allelesTableAsked(run.tables) ? sourceOfSites(run, observed, threads) : genotypeSource(run.data);
    writeRunTables(run.tables, run.windows, run.data, source, threads, commit);
    if (run.outFile != nullptr) writeOutliersSection(run.outliers, run.outFile);
}

// The report and the tables of a completed run, named together once all are complete; a report
// that ends with the test not completed is named alone. False when any could not be written.
bool commitRunFiles(Run& run, bool reportEnded, bool completed) {
    if (completed) writeCompletedTables(run);
    if (run.report.file != nullptr && reportEnded)
        addToCommit(run.pending.commit, run.report, std::ferror(run.outFile) == 0);
    else if (run.outFile != nullptr && run.report.file == nullptr)
        std::fclose(run.outFile);
    run.outFile = nullptr;
    return commitFiles(run.pending.commit);
}

// The one way out. The report and the tables asked for are named only once the run has come to
// its end with nothing amiss and every one of them is complete, all together: a table is never a
// failed run's, and a report is never cut short under its own name. A report that says the test
// could not be completed is the run's report all the same. What is not named is removed by the
// run's guard.
int finishRun(Run& run, Ending ending, int status) {
    if (run.inFile != nullptr) std::fclose(run.inFile);
    run.inFile = nullptr;
    const bool completed = ending == Ending::ReportComplete && status == EXIT_COMPLETED;
    const bool reportEnded = ending == Ending::ReportComplete || run.reportEndsWithReason;
    bool written = true;
    if (isPart(run.plan))
        status = finishPart(run, completed, status);
    else
        written = commitRunFiles(run, reportEnded, completed);
    discardPending(run.pending);
    if (ending == Ending::Terminated) {
        dialogueText("->TERMINATING PROGRAM!!\n");
        return status;
    }
    return written ? status : EXIT_WRITE_FAILED;
}

// The steps before the test, in order; the first that fails ends the run.
Failure stepsBeforeTheTest(Run& run) {
    for (Failure (*step)(Run&) : {readRegions, openNamedFiles, openInputFile, checkInput, placeWindows, readDistances, planMemory,
                                  openOutputFile, computeFStatistics, fitRunOutliers}) {
        Failure failure = step(run);
        if (failed(failure)) return said(run, failure);
    }
    return {};
}

// Whether the test is to run: --permutation, or the dialogue's answer.
PermutationAnswer permutationTestWanted(const Run& run) {
    if (atCommandLine(run.plan)) return run.options.permutation ? PermutationAnswer::Yes : PermutationAnswer::No;
    return run.frontEnd->askPermutation();
}

// The steps of one run, in order.
int runSteps(Run& run) {
    const Failure before = stepsBeforeTheTest(run);
    if (failed(before)) return finishRun(run, Ending::Terminated, before.status);
    const PermutationAnswer answer = permutationTestWanted(run);
    if (answer != PermutationAnswer::Yes) {
        // An answer that is not one declines the test all the same, its report complete.
        std::fprintf(run.outFile, "\nPermutation test not performed\n");
        return finishRun(run, Ending::ReportComplete,
                         answer == PermutationAnswer::No ? EXIT_COMPLETED : EXIT_BAD_INPUT);
    }
    const Failure test = said(run, performPermutationTest(run));
    if (failed(test)) return finishRun(run, Ending::Terminated, test.status);
    return finishRun(run, Ending::ReportComplete, EXIT_COMPLETED);
}

// Every file the run may write is guarded from the start: a failed step or an exception leaves
// none of them behind (the report, once shown unfinished, is left so by an exception).
void guardRunFiles(Run& run) {
    for (WholeFile* file : {&run.tables.sites, &run.tables.alleles, &run.tables.windows, &run.pairs.table,
                            &run.outliers.table, &run.part.partialFile})
        guardFile(run.pending, *file);
    guardReport(run.pending, run.report);
}

} // namespace

int runAnalysis(RunConsole console, const RunOptions& options, const RunFrontEnd& frontEnd) {
    const std::unique_ptr<Run> made = std::make_unique<Run>();
    Run& run = *made;
    run.plan = planRun(console, options);
    run.options = options;
    run.settings = options.settings;
    run.frontEnd = &frontEnd;
    guardRunFiles(run);
    return runSteps(run);
}

} // namespace zelvora
