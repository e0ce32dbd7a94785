#include "run/gather_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "base/console.hpp"
#include "base/exit_status.hpp"
#include "base/pending_files.hpp"
#include "base/whole_file.hpp"
#include "fstats/fstats.hpp"
#include "fstats/missing_balance.hpp"
#include "fstats/overall_jackknife.hpp"
#include "fstats/site_pass.hpp"
#include "pairs/pair_shuffles.hpp"
#include "permutation/permutation_loop.hpp"
#include "run/detail/ibd_run.hpp"
#include "run/detail/outliers_run.hpp"
#include "run/detail/pairs_run.hpp"
#include "run/detail/partial_files.hpp"
#include "run/detail/table_files.hpp"
#include "run/detail/windows_run.hpp"
#include "scatter/gather.hpp"
#include "scatter/part_options.hpp"
#include "scatter/part_shares.hpp"
#include "scatter/partial_format.hpp"
#include "windows/region_windows.hpp"
#include "windows/window_shuffles.hpp"

namespace zelvora {

namespace {

// A partial's first line begins so (docs/partial-format.md).
constexpr char PARTIAL_START[] = {'z', 'e', 'l', 'v', 'o', 'r', 'a', '-', 'p', 'a', 'r', 't', 'i', 'a', 'l', ' '};
constexpr std::size_t PARTIAL_START_LENGTH = sizeof PARTIAL_START;

// What a gather writes and what it makes of the parts' results; every file is guarded until the
// outputs are named together.
struct GatherOutputs {
    TableFiles tables;
    WindowsRun windows;
    PairsRun pairs;
    OutliersRun outliers;
    IbdRun ibd;
    WholeFile report;
    std::FILE* outFile = nullptr; // the report's new file, or /dev/null where only tables are asked for
    // Last, so that it goes first: it removes what the gather leaves pending.
    PendingFiles pending;
};

// The files the gather writes must be none of the partials it reads.
Failure clashWithPartials(const GatherOptions& options) {
    for (const std::string* name : {&options.reportName, &options.sitesTableName, &options.allelesTableName,
                                    &options.windowsTableName, &options.pairsTableName, &options.outliers.tableName}) {
        if (name->empty()) continue;
        for (const std::string& partial : options.partialNames)
            if (sameFile(*name, partial))
                return failureOf(EXIT_FILE_NOT_OPENED, "The file %s is a partial: it is left untouched", name->c_str());
    }
    return {};
}

// The files named that the gather reads or writes, checked before any partial is read: none of
// them a partial, a fit-sites or distances file that opens, and a report that is no partial left
// out of the list (never written over).
Failure checkNamedFiles(const GatherOptions& options) {
    Failure failure = clashWithPartials(options);
    if (failed(failure) || failed(failure = checkFitSitesFile(options.outliers)) ||
        failed(failure = checkDistancesFile(options.distancesPath)))
        return failure;
    if (!options.reportName.empty() && startsAsPartial(options.reportName))
        return failureOf(EXIT_FILE_NOT_OPENED, "The file %s is a partial: it is left untouched",
                         options.reportName.c_str());
    return {};
}

// The windows' results of the parts for the windows table, whose observed values the report pass
// gave: each window's points and p-values as its part found them, the experimentwise results from
// the maxima merged over the parts.
void keepGatheredWindows(GatheredRun& run, WindowsRun& windows) {
    if (!windows.asked) return;
    windows.test.summary = run.windowSummary;
    windowExperimentwise(windows.values, run.nShuffles, run.windowMaxFst, run.windowMaxTheta, windows.test.summary);
    windows.testAttached = true;
}

// A table asked for that the parts did not compute cannot be written; said before anything is.
Failure partsHoldTables(const GatherOptions& options, const Partial& first, const std::string& firstName) {
    if (!options.windowsTableName.empty() && !first.windows)
        return failureOf(EXIT_BAD_INPUT,
                         "The partial %s holds no windows: --windows-table needs parts run with --windows",
                         firstName.c_str());
    if (!options.pairsTableName.empty() && !first.pairs)
        return failureOf(EXIT_BAD_INPUT, "The partial %s holds no pairs: --pairs-table needs parts run with --pairs",
                         firstName.c_str());
    return {};
}

// The gather's Mantel test, as the single run's: its permutations after the pairs' shuffles in
// their stream, the test's shuffles and seed or, without the test, those the parts recorded.
void testGatheredIsolation(IbdRun& ibd, const GatheredRun& run, PairsResults& pairs, const std::string& options) {
    const int seed = std::atoi(optionValue(options, "seed=").c_str());
    if (run.permutation) {
        testRunIsolation(ibd, pairs, run.nShuffles, streamAfterPairs(pairs, run.nShuffles, seed));
        return;
    }
    testRunIsolation(ibd, pairs, std::atoi(optionValue(options, "shuffles=").c_str()), pairsStream(seed));
}

// Isolation by distance ends the report, as the single run's does (before the outlier section).
void endWithIsolation(GatherOutputs& out, const GatheredRun& run) {
    if (!ibdAsked(out.ibd)) return;
    testGatheredIsolation(out.ibd, run, out.pairs.results, run.options);
    writeIsolationLines(out.outFile, out.ibd);
}

// The test's part of the report: its results, or the line that says it was not performed, and
// the minutes of the longest part's test (what the test takes when the parts run side by side).
void writeTestResults(GatherOutputs& out, GatheredRun& run) {
    std::FILE* outFile = out.outFile;
    if (!run.permutation) {
        std::fprintf(outFile, "\nPermutation test not performed\n");
        return;
    }
    gatherExperimentwise(run);
    writePermutationSummary(outFile, run.tables.sites, run.tables.observed, run.nShuffles, run.summary);
    keepPermutationResults(out.tables, out.windows, run.summary);
    keepGatheredWindows(run, out.windows);
    // As the run gives its minutes: 1/60 rounded to single precision.
    const double minutes = static_cast<double>(run.testSeconds) * static_cast<double>(1.0f / 60.0f);
    std::fprintf(outFile, "\nPermutation test completed in %6.1f minute(s).\n", minutes);
}

// The report as the run writes it: the F-statistics, then the test's results, isolation by
// distance and the outlier section. The report pass leaves its site summaries in the run's data.
// False when the outlier test's fit cannot be made (the reason on the console).
bool writeReport(GatherOutputs& out, GatheredRun& run, const GatherOptions& options, int threads) {
    RunData& data = run.tables;
    std::FILE* outFile = out.outFile;
    std::fwrite(run.preamble.data(), 1, run.preamble.size(), outFile);
    reportPassOverSource(data, gatheredSource(run), outFile, threads);
    if (jackknifeAsked(out.tables.jackknife)) writeOverallJackknife(outFile, data, out.tables.jackknife);
    addRunHudson(out.tables, data, gatheredSource(run), threads, outFile);
    warnOfMissingBalance(data);
    if (!fitOutliers(out.outliers, options.outliers, data, threads)) return false;
    observeRunWindows(out.windows, data, out.tables.jackknife, out.tables.hudson, out.tables.hudsonAsked);
    writeTestResults(out, run);
    endWithIsolation(out, run);
    writeOutliersSection(out.outliers, outFile);
    return true;
}

// The windows laid out over the gathered sites as the run lays them out (the parts' rule, or the
// intervals they carry), and checked to be the parts' own. Nothing without a windows table.
Failure layOutGatheredWindows(const GatherOptions& options, GatheredRun& run, WindowsRun& windows) {
    if (options.windowsTableName.empty()) return {};
    if (run.windowRule != "regions") {
        const Failure failure =
            layOutRunWindows(windows, WindowRequest{run.windowRule, "", run.minSites}, run.tables.sites);
        if (failed(failure)) return failure;
    } else {
        windows.asked = true;
        windows.minSites = run.minSites;
        int missing = 0;
        std::string missingNames, fault;
        if (!layOutRegionWindows(run.tables.sites, run.regions, windows.layout, missing, missingNames, fault))
            return {EXIT_BAD_INPUT, fault};
    }
    if (windowsOfTheParts(run, windows.layout)) return {};
    return failureOf(EXIT_BAD_INPUT, "The partials' windows are not those of their sites (%s)",
                     options.partialNames.front().c_str());
}

// The report's new file: written whole as the tables are, or /dev/null where only tables are
// asked for; the failure, with its reason, when it cannot be made.
Failure openGatherReport(const GatherOptions& options, GatherOutputs& out) {
    out.report = WholeFile{};
    if (options.reportName.empty())
        return (out.outFile = std::fopen("/dev/null", "w")) != nullptr ? Failure{} : Failure{EXIT_FILE_NOT_OPENED, {}};
    out.report.name = options.reportName == "-" ? "/dev/stdout" : options.reportName;
    if (!openWholeFile(out.report)) return fileNotMade(out.report.name, "created", errno);
    out.outFile = out.report.file;
    return {};
}

// Every output checked and made before anything is written: the tables, the pairs table, the
// outliers table, then the report.
Failure openOutputs(const GatherOptions& options, GatheredRun& run, GatherOutputs& out) {
    const TableNames names{options.sitesTableName, options.allelesTableName, options.windowsTableName};
    Failure failure = layOutGatheredWindows(options, run, out.windows);
    if (failed(failure)) return failure;
    const std::string reportName = options.reportName == "-" ? "/dev/stdout" : options.reportName;
    const char* firstPartial = options.partialNames.front().c_str();
    out.tables.jackknife = run.jackknife;
    out.tables.hudsonAsked = options.hudson;
    if (failed(failure = openRunTables(out.tables, names, firstPartial, reportName.c_str()))) return failure;
    const PairsTableRequest pairs{options.pairsTableName, names, run.jackknife, nullptr};
    if (failed(failure = openPairsTable(out.pairs, pairs, firstPartial, reportName.c_str()))) return failure;
    out.pairs.results = std::move(run.pairResults);
    failure = openOutliers(
        out.outliers, options.outliers, firstPartial, reportName.c_str(),
        {options.sitesTableName, options.allelesTableName, options.windowsTableName, options.pairsTableName});
    if (failed(failure)) return failure;
    return openGatherReport(options, out);
}

// The report and the tables, named together once every one is complete; an outlier fit that
// could not be made leaves nothing written, as a run's does.
Failure writeOutputs(const GatherOptions& options, GatheredRun& run, GatherOutputs& out) {
    // The gather's sites on every CPU: the bytes are the same for every number of threads.
    const int threads = threadsOf(RunSettings{});
    FileCommit& commit = out.pending.commit;
    const bool fitted = writeReport(out, run, options, threads);
    if (fitted) {
        writeRunPairs(out.pairs, run.tables.populations, commit);
        writeOutliers(out.outliers, run.tables, threads, commit);
        writeRunTables(out.tables, out.windows, run.tables, gatheredSource(run), threads, commit);
    }
    if (out.report.file != nullptr && fitted)
        addToCommit(commit, out.report, std::ferror(out.outFile) == 0);
    else if (out.report.file == nullptr)
        std::fclose(out.outFile);
    out.outFile = nullptr;
    if (!commitFiles(commit)) return {EXIT_WRITE_FAILED, {}};
    return {fitted ? EXIT_COMPLETED : EXIT_BAD_INPUT, {}};
}

// The outputs of a gathered run, each guarded from the start.
Failure writeGatheredRun(const GatherOptions& options, GatheredRun& run, IbdRun& ibd) {
    GatherOutputs out;
    for (WholeFile* file : {&out.tables.sites, &out.tables.alleles, &out.tables.windows, &out.pairs.table,
                            &out.outliers.table, &out.report})
        guardFile(out.pending, *file);
    out.ibd = std::move(ibd);
    const Failure failure = openOutputs(options, run, out);
    if (failed(failure)) return failure;
    try {
        return writeOutputs(options, run, out);
    } catch (...) {
        // /dev/null, where no report is written, is no guarded file.
        if (out.report.file == nullptr && out.outFile != nullptr) std::fclose(out.outFile);
        throw;
    }
}

// The partials' headers read and checked to be one whole set of parts, holding what is asked of
// them (parts that read their shares placed in the whole run); the distances read against their
// populations. The first refusal, if any (the reading's and the set's own say their reasons).
Failure checkPartials(const GatherOptions& options, std::vector<Partial>& headers,
                      std::vector<PartialFileState>& states, std::vector<int>& byPart, SharePlacement& placement,
                      IbdRun& ibd) {
    int status = readHeaders(options.partialNames, headers, states);
    if (status != EXIT_COMPLETED) return {status};
    if (!checkPartSet(headers, options.partialNames, byPart)) return {EXIT_BAD_INPUT};
    const Failure tables = partsHoldTables(options, headers.front(), options.partialNames.front());
    if (failed(tables)) return tables;
    if (readsShare(headers.front()) && (status = placeSharedParts(headers, byPart, placement)) != EXIT_COMPLETED)
        return {status};
    ibd.path = options.distancesPath;
    ibd.logDistance = options.ibdLog;
    if (!ibdAsked(ibd)) return {};
    const std::vector<std::string> names(headers.front().popName.begin() + 1, headers.front().popName.end());
    return readRunDistances(ibd, names);
}

} // namespace

bool startsAsPartial(const std::string& name) {
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    char start[PARTIAL_START_LENGTH] = {};
    const bool partial = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         read(fd, start, sizeof start) == static_cast<ssize_t>(sizeof start) &&
                         std::memcmp(start, PARTIAL_START, sizeof start) == 0;
    close(fd);
    return partial;
}

Failure runGather(const GatherOptions& options) {
    Failure failure = checkNamedFiles(options);
    if (failed(failure)) return failure;
    std::vector<Partial> headers;
    std::vector<PartialFileState> states;
    std::vector<int> byPart;
    SharePlacement placement;
    IbdRun ibd;
    if (failed(failure = checkPartials(options, headers, states, byPart, placement, ibd))) return failure;
    const bool shares = readsShare(headers.front());
    const std::unique_ptr<GatheredRun> run = std::make_unique<GatheredRun>();
    try {
        const int status =
            gatherParts(options.partialNames, headers, states, byPart, *run, shares ? &placement : nullptr);
        if (status != EXIT_COMPLETED) return {status};
    } catch (const std::bad_alloc&) {
        return {EXIT_BAD_INPUT, "The gather of these partials needs more memory than the program could get"};
    }
    if (shares && noCallScored(*run)) {
        const int nSites = run->tables.sites.nSites;
        return failureOf(EXIT_BAD_INPUT, "every call of the %d SNP site%s kept is missing", nSites,
                         nSites == 1 ? "" : "s");
    }
    return writeGatheredRun(options, *run, ibd);
}

} // namespace zelvora
