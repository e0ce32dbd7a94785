// The first pass of a run: the records read into the run's genotypes and the F-statistics
// report (a part keeps its values for its partial instead), then what is made of its values
// before the permutation test: standard errors, Hudson's Fst, windows, pairs and the outlier fit.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/console.hpp"
#include "base/input_reader.hpp"
#include "fstats/fstats.hpp"
#include "fstats/missing_balance.hpp"
#include "fstats/overall_jackknife.hpp"
#include "fstats/site_pass.hpp"
#include "run/detail/run_state.hpp"
#include "scatter/part_result.hpp"

namespace zelvora {

namespace {

constexpr const char* UNFINISHED_REPORT_SUFFIX = ".incomplete";

// A part's first pass: the input read into the run's genotypes with the report's first lines
// (the unknown characters the reading meets) kept for the partial, and the report pass's values
// without its report, which the gather makes.
bool firstPassOfPart(Run& run, InputFault& fault, int threads) {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* preamble = open_memstream(&text, &length);
    if (preamble == nullptr) throw std::bad_alloc();
    RunData& data = run.data;
    const bool read = readInputFile(run.inFile, preamble, data.sites, data.populations, data.genotypes, fault, threads);
    std::fclose(preamble);
    run.part.preamble.assign(text, length);
    std::free(text);
    if (!read) return false;
    silentPassOverSource(data, genotypeSource(data), threads);
    return true;
}

// The pass itself, over held sites (analysed as the records of a text input would be) or over
// the records of a text input.
Failure passOverSites(Run& run, int threads) {
    InputFault fault{};
    if (heldSites(run.plan)) {
        if (isPart(run.plan))
            silentPassOverSource(run.data, genotypeSource(run.data), threads);
        else
            reportPassOverRun(run.data, run.outFile, threads);
        return {};
    }
    const bool read = isPart(run.plan) ? firstPassOfPart(run, fault, threads)
                                       : firstPass(run.inFile, run.outFile, run.data, nullptr, fault, threads);
    return read ? Failure{} : Failure{EXIT_BAD_INPUT, fault.text};
}

// What a whole run adds to its report after the overall values, and keeps for its tables.
void afterTheWholePass(Run& run, int threads) {
    // The overall theta's standard error: a line after the overall values, only when asked for.
    if (jackknifeAsked(jackknifeRuleOf(run.options)))
        writeOverallJackknife(run.outFile, run.data, jackknifeRuleOf(run.options));
    addRunHudson(run.tables, run.data, genotypeSource(run.data), threads, run.outFile);
    warnOfMissingBalance(run.data);
    // The report pass has filled the site summaries the windows are made of.
    observeRunWindows(run.windows, run.data, run.tables.jackknife, run.tables.hudson, run.tables.hudsonAsked);
}

// What a part keeps for its partial: the digest of what it read and, for its share of the test,
// its windows' observed values (the gather makes its own for the table).
void afterThePartPass(Run& run) {
    const PartShare& share = run.part.share;
    run.part.inputDigest = share.share ? shareInputDigest(run.data, run.vcf->headerDigest,
                                                          shareReadingText(run.options, *run.vcf))
                                       : runInputDigest(run.data, heldSites(run.plan) ? &run.data.genotypes : nullptr);
    if (run.options.permutation) observePartWindows(run.windows, run.data);
}

} // namespace

Failure computeFStatistics(Run& run) {
    const int threads = runThreads(run);
    try {
        const Failure failure = passOverSites(run, threads);
        if (failed(failure)) return failure;
    } catch (const std::bad_alloc&) {
        return {EXIT_BAD_INPUT, memoryNeedText("The analysis of this input",
                                               analysisBytes(run, run.data.populations.nPop, run.data.sites.nSites,
                                                             run.data.sites.nLines))};
    }
    if (isPart(run.plan))
        afterThePartPass(run);
    else
        afterTheWholePass(run, threads);
    // On the disk before the prompt, under a name that says the report is not finished: a run
    // interrupted from here on (a signal in the permutation test, say) leaves the F-statistics
    // whole there, and the report's own name keeps the last complete report.
    std::fflush(run.outFile);
    showWholeFile(run.report, UNFINISHED_REPORT_SUFFIX);
    if (pairsAsked(run.pairs)) observeRunPairs(run.pairs, run.data, genotypeSource(run.data), threads);
    dialogueText("->F-stats completed\n");
    return {};
}

// The outlier test, asked for on the command line, fitted once the report pass has left the
// sites' values: a fit that cannot be made stops the run before the permutation test, with its
// reason on the console and nothing written (the report, still unnamed, is let go with the
// tables, and an earlier report of that name stays).
Failure fitRunOutliers(Run& run) {
    if (isPart(run.plan)) return {};
    try {
        if (fitOutliers(run.outliers, run.options.outliers, run.data, runThreads(run))) return {};
    } catch (const std::bad_alloc&) {
        return {EXIT_BAD_INPUT, "The outlier test of this input needs more memory than the program could get"};
    }
    return {EXIT_BAD_INPUT, {}};
}

} // namespace zelvora
