#include "cli/gather_command.hpp"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "base/exit_status.hpp"
#include "run/ibd_run.hpp"
#include "run/outliers_run.hpp"
#include "run/pairs_run.hpp"
#include "run/partial_files.hpp"
#include "cli/run_command.hpp"
#include "run/run_tables.hpp"
#include "fstats/fstats.hpp"
#include "fstats/overall_jackknife.hpp"
#include "fstats/missing_balance.hpp"
#include "fstats/site_pass.hpp"
#include "base/console.hpp"
#include "base/file_commit.hpp"
#include "base/whole_file.hpp"
#include "permutation/permutation_loop.hpp"
#include "scatter/gather.hpp"
#include "pairs/pair_shuffles.hpp"
#include "scatter/part_options.hpp"
#include "scatter/partial_format.hpp"
#include "windows/region_windows.hpp"
#include "windows/window_shuffles.hpp"

namespace zelvora {

namespace {

// A partial's first line begins so (docs/partial-format.md).
constexpr char PARTIAL_START[] = {'z', 'e', 'l', 'v', 'o', 'r', 'a', '-', 'p', 'a', 'r', 't', 'i', 'a', 'l', ' '};
constexpr std::size_t PARTIAL_START_LENGTH = sizeof PARTIAL_START;

const CLI::Validator FILE_NAME(
    [](const std::string& name) { return name.empty() ? std::string("a file name is needed") : std::string(); },
    "");

// The files the gather writes must be none of the partials it reads.
bool clashesWithPartials(const GatherOptions& options) {
    for (const std::string* name : {&options.reportName, &options.sitesTableName, &options.allelesTableName,
                                    &options.windowsTableName, &options.pairsTableName,
                                    &options.outliers.tableName}) {
        if (name->empty()) continue;
        for (const std::string& partial : options.partialNames)
            if (sameFile(*name, partial)) {
                consoleMessage("The file %s is a partial: it is left untouched", name->c_str());
                return true;
            }
    }
    return false;
}

// The windows' results of the parts for the windows table, whose observed values the report pass
// gave: each window's points and p-values as its part found them, the experimentwise results from
// the maxima merged over the parts.
void keepGatheredWindows(GatheredRun& run, RunTableFiles& tableFiles) {
    if (tableFiles.windows.name.empty()) return;
    tableFiles.windowTest.summary = run.windowSummary;
    windowExperimentwise(tableFiles.windowValues, run.nShuffles, run.windowMaxFst, run.windowMaxTheta,
                         tableFiles.windowTest.summary);
    tableFiles.windowTestAttached = true;
}

// A table asked for that the parts did not compute cannot be written; said before anything is.
bool partsHoldTables(const GatherOptions& options, const Partial& first, const std::string& firstName) {
    if (!options.windowsTableName.empty() && !first.windows) {
        consoleMessage("The partial %s holds no windows: --windows-table needs parts run with --windows", firstName.c_str());
        return false;
    }
    if (!options.pairsTableName.empty() && !first.pairs) {
        consoleMessage("The partial %s holds no pairs: --pairs-table needs parts run with --pairs", firstName.c_str());
        return false;
    }
    return true;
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
void endWithIsolation(std::FILE* outFile, IbdRun& ibd, const GatheredRun& run, PairsResults& pairs) {
    if (!ibdAsked(ibd)) return;
    testGatheredIsolation(ibd, run, pairs, run.options);
    writeIsolationLines(outFile, ibd);
}

// The report as the run writes it: the F-statistics, then the test's results or the line that
// says it was not performed, and the minutes of the longest part's test (what the test takes when
// the parts run side by side). The report pass leaves its site summaries in the run's tables.
// False when the outlier test's fit cannot be made (the reason on the console).
bool writeReport(std::FILE* outFile, GatheredRun& run, RunTableFiles& tableFiles, const GatherOptions& options,
                 OutliersRun& outliers, int threads, IbdRun& ibd, PairsResults& pairs) {
    RunTables& tables = run.tables;
    std::fwrite(run.preamble.data(), 1, run.preamble.size(), outFile);
    reportPassOverSource(tables, gatheredSource(run), outFile, threads);
    if (jackknifeAsked(tableFiles.jackknife)) writeOverallJackknife(outFile, tables, tableFiles.jackknife);
    addRunHudson(tableFiles, tables, gatheredSource(run), threads, outFile);
    warnOfMissingBalance(tables);
    if (!fitOutliers(outliers, options.outliers, tables, threads)) return false;
    observeRunWindows(tableFiles, tables);
    if (!run.permutation) {
        std::fprintf(outFile, "\nPermutation test not performed\n");
        endWithIsolation(outFile, ibd, run, pairs);
        writeOutliersSection(outliers, outFile);
        return true;
    }
    gatherExperimentwise(run);
    writePermutationSummary(outFile, tables.sites, tables.observed, run.nShuffles, run.summary);
    keepPermutationResults(tableFiles, run.summary);
    keepGatheredWindows(run, tableFiles);
    // As the run gives its minutes: 1/60 rounded to single precision.
    const double minutes = static_cast<double>(run.testSeconds) * static_cast<double>(1.0f / 60.0f);
    std::fprintf(outFile, "\nPermutation test completed in %6.1f minute(s).\n", minutes);
    endWithIsolation(outFile, ibd, run, pairs);
    writeOutliersSection(outliers, outFile);
    return true;
}

// The parts' rule over the gathered sites: their windows, or the intervals they carry.
int layOutGatheredRule(const GatheredRun& run, const RunOptions& names, RunTableFiles& tableFiles) {
    if (run.windowRule != "regions") return layOutRunWindows(tableFiles, names, run.tables.sites);
    tableFiles.minSites = run.minSites;
    int missing = 0;
    std::string missingNames, fault;
    if (layOutRegionWindows(run.tables.sites, run.regions, tableFiles.windowLayout, missing, missingNames, fault))
        return EXIT_COMPLETED;
    consoleMessage("%s", fault.c_str());
    return EXIT_BAD_INPUT;
}

// The windows laid out over the gathered sites, as the run lays them out, and checked to be the
// parts' own.
int layOutGatheredWindows(const GatherOptions& options, const RunOptions& names, GatheredRun& run,
                          RunTableFiles& tableFiles) {
    if (names.windows.empty()) return EXIT_COMPLETED;
    const int status = layOutGatheredRule(run, names, tableFiles);
    if (status != EXIT_COMPLETED) return status;
    if (windowsOfTheParts(run, tableFiles.windowLayout)) return EXIT_COMPLETED;
    consoleMessage("The partials' windows are not those of their sites (%s)", options.partialNames.front().c_str());
    return EXIT_BAD_INPUT;
}

// The report's new file: written whole as the tables are, or /dev/null where only tables are asked
// for. Null, the reason on the console, when it cannot be made.
std::FILE* openGatherReport(const GatherOptions& options, WholeFile& report) {
    report = WholeFile{};
    if (options.reportName.empty()) return std::fopen("/dev/null", "w");
    report.name = options.reportName == "-" ? "/dev/stdout" : options.reportName;
    if (openWholeFile(report)) return report.file;
    const int error = errno;
    consoleMessage("The file %s could not be created", report.name.c_str());
    consoleMessage("Reason: %s", std::strerror(error));
    return nullptr;
}

int writeOutputs(const GatherOptions& options, GatheredRun& run, IbdRun& ibd) {
    RunOptions names;
    names.sitesTableName = options.sitesTableName;
    names.allelesTableName = options.allelesTableName;
    names.windowsTableName = options.windowsTableName;
    names.pairsTableName = options.pairsTableName;
    names.hudson = options.hudson;
    names.jackknifeBlock = run.jackknife.blockSites;
    names.jackknifeBlockBp = run.jackknife.blockBp;
    if (!names.windowsTableName.empty()) names.windows = run.windowRule;
    names.minSites = run.minSites;
    RunTableFiles tableFiles;
    const int windowsStatus = layOutGatheredWindows(options, names, run, tableFiles);
    if (windowsStatus != EXIT_COMPLETED) return windowsStatus;
    const std::string reportName = options.reportName == "-" ? "/dev/stdout" : options.reportName;
    const int tablesStatus =
        openRunTables(tableFiles, names, options.partialNames.front().c_str(), reportName.c_str());
    if (tablesStatus != EXIT_COMPLETED) return tablesStatus;
    PairsRun pairs;
    const int pairsStatus =
        openPairsTable(pairs, names, options.partialNames.front().c_str(), reportName.c_str(), false);
    if (pairsStatus != EXIT_COMPLETED) {
        discardRunTables(tableFiles);
        return pairsStatus;
    }
    pairs.results = std::move(run.pairResults);
    OutliersRun outliers;
    const int outliersStatus =
        openOutliers(outliers, options.outliers, options.partialNames.front().c_str(), reportName.c_str(),
                     {options.sitesTableName, options.allelesTableName, options.windowsTableName, options.pairsTableName});
    if (outliersStatus != EXIT_COMPLETED) {
        discardRunTables(tableFiles);
        discardRunPairs(pairs);
        return outliersStatus;
    }
    WholeFile report;
    std::FILE* outFile = openGatherReport(options, report);
    if (outFile == nullptr) {
        discardRunTables(tableFiles);
        discardRunPairs(pairs);
        discardOutliers(outliers);
        return EXIT_FILE_NOT_OPENED;
    }
    // The gather's sites on every CPU: the bytes are the same for every number of threads.
    const int threads = availableCpus();
    FileCommit commit;
    bool fitted = true;
    try {
        fitted = writeReport(outFile, run, tableFiles, options, outliers, threads, ibd, pairs.results);
        // The report is named last, once every table is complete beside it; an outlier fit that
        // could not be made leaves nothing written, as a run's does.
        if (fitted) {
            writeRunPairs(pairs, run.tables.populations, commit);
            writeOutliers(outliers, run.tables, threads, commit);
            writeRunTables(tableFiles, run.tables, gatheredSource(run), threads, commit);
        }
    } catch (...) {
        discardCommit(commit);
        if (report.file == nullptr) std::fclose(outFile);
        discardWholeFile(report);
        discardRunTables(tableFiles);
        discardRunPairs(pairs);
        discardOutliers(outliers);
        throw;
    }
    if (report.file != nullptr && fitted) addToCommit(commit, report, std::ferror(outFile) == 0);
    else if (report.file == nullptr) std::fclose(outFile);
    const bool written = commitFiles(commit);
    discardWholeFile(report);
    discardRunTables(tableFiles);
    discardRunPairs(pairs);
    discardOutliers(outliers);
    if (!written) return EXIT_WRITE_FAILED;
    return fitted ? EXIT_COMPLETED : EXIT_BAD_INPUT;
}

// True when `name` is a regular file whose first line begins as a partial's does.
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

// True when the last word is a partial that is none of the words before it (one that is, is the
// report named as a partial, refused as such).
bool lastWordIsAnotherPartial(const std::vector<std::string>& words) {
    if (!startsAsPartial(words.back())) return false;
    for (std::size_t w = 0; w + 1 < words.size(); ++w)
        if (sameFile(words[w], words.back())) return false;
    return true;
}

} // namespace

void addGatherCommand(CLI::App& app, GatherOptions& options, CommandAction& action) {
    CLI::App* gather = app.add_subcommand(
        "gather", "Check that PARTIALS are every part of one split run and write its report to REPORT");
    // CLI11 gives every word to a list of positionals: the last is the report.
    gather->add_option("PARTIALS", options.partialNames,
                       "The partials of zelvora run --part K/N --partial FILE, in any order, then REPORT, the report "
                       "file (an existing one is replaced; - for standard output; may be left out when a table is asked for)")
        ->required()
        ->expected(1, -1)
        ->type_name("")
        ->check(FILE_NAME);
    gather->add_option("--sites-table", options.sitesTableName, "Write a tab-separated table of the sites to FILE")
        ->type_name("FILE")
        ->check(FILE_NAME);
    gather->add_option("--alleles-table", options.allelesTableName, "Write a tab-separated table of the alleles to FILE")
        ->type_name("FILE")
        ->check(FILE_NAME);
    gather->add_option("--windows-table", options.windowsTableName,
                       "Write the tab-separated table of the windows to FILE (the parts ran with --windows)")
        ->type_name("FILE")
        ->check(FILE_NAME);
    gather->add_option("--pairs-table", options.pairsTableName,
                       "Write a tab-separated table of every pair of populations to FILE (the parts ran with --pairs)")
        ->type_name("FILE")
        ->check(FILE_NAME);
    CLI::Option* distances =
        gather->add_option("--distances", options.distancesPath,
                           "Test isolation by distance over the pairs (the parts ran with --pairs; needs --pairs-table)")
            ->type_name("FILE");
    distances->needs(gather->get_option("--pairs-table"));
    gather->add_flag("--ibd-log", options.ibdLog, "With --distances: against the log of the distance")->needs(distances);
    gather->add_flag("--hudson", options.hudson,
                     "Hudson's Fst of every site and window and of the whole run, as zelvora run --hudson");
    addOutlierOptions(*gather, options.outliers);
    gather->callback([&options, &action] {
        // With a table asked for, the report may be left out: a last word that is a partial is
        // one of the partials (and so is never written over).
        const bool tableAsked = !options.sitesTableName.empty() || !options.allelesTableName.empty() ||
                                !options.windowsTableName.empty() || !options.pairsTableName.empty() ||
                                outliersAsked(options.outliers);
        if (!tableAsked || !lastWordIsAnotherPartial(options.partialNames)) {
            if (options.partialNames.size() < 2) throw CLI::ValidationError("PARTIALS", "a partial and REPORT are needed");
            options.reportName = options.partialNames.back();
            options.partialNames.pop_back();
        }
        action = [&options] { return gatherFromCommandLine(options); };
    });
}

int gatherFromCommandLine(const GatherOptions& options) {
    setConsoleMode(ConsoleMode::CommandLine);
    if (clashesWithPartials(options)) return EXIT_FILE_NOT_OPENED;
    // A partial left out of the list is never written over as the report.
    if (!options.reportName.empty() && startsAsPartial(options.reportName)) {
        consoleMessage("The file %s is a partial: it is left untouched", options.reportName.c_str());
        return EXIT_FILE_NOT_OPENED;
    }
    std::vector<Partial> headers;
    std::vector<PartialFileState> states;
    int status = readHeaders(options.partialNames, headers, states);
    if (status != EXIT_COMPLETED) return status;
    std::vector<int> byPart;
    if (!checkPartSet(headers, options.partialNames, byPart)) return EXIT_BAD_INPUT;
    if (!partsHoldTables(options, headers.front(), options.partialNames.front())) return EXIT_BAD_INPUT;
    IbdRun ibd;
    ibd.path = options.distancesPath;
    ibd.logDistance = options.ibdLog;
    if (ibdAsked(ibd)) {
        const std::vector<std::string> names(headers.front().popName.begin() + 1, headers.front().popName.end());
        if ((status = readRunDistances(ibd, names)) != EXIT_COMPLETED) return status;
    }
    const std::unique_ptr<GatheredRun> run = std::make_unique<GatheredRun>();
    try {
        status = gatherParts(options.partialNames, headers, states, byPart, *run);
    } catch (const std::bad_alloc&) {
        consoleMessage("The gather of these partials needs more memory than the program could get");
        return EXIT_BAD_INPUT;
    }
    if (status != EXIT_COMPLETED) return status;
    return writeOutputs(options, *run, ibd);
}

} // namespace zelvora
