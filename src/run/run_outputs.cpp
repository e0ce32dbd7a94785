// The files a run writes, opened once its inputs are read: the report (or a part's partial) and
// the tables, each checked against the input's files and the others before anything is made.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/console.hpp"
#include "base/console_text.hpp"
#include "run/detail/run_state.hpp"
#include "run/detail/vcf_run.hpp"

namespace zelvora {

void announceOpened(const char* name) {
    char echo[shownSize(FILE_NAME_MAX)];
    dialogueText("->THE FILE %s WAS OPENED\n\n", showOnConsole(name, echo, sizeof echo));
}

namespace {

// Opening the input for writing would empty it before it is read.
bool namesInputFile(const char* outName, std::FILE* inFile) {
    struct stat in {
    }, out{};
    return fstat(fileno(inFile), &in) == 0 && stat(outName, &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

// The options of a VCF or PLINK input, whose files no output may be; null for a text input.
const RunOptions* heldInputOf(const Run& run) { return heldSites(run.plan) ? &run.options : nullptr; }

// A part writes its partial, whole or not at all, and no report: the gather writes it. The
// report's few lines of a run's ending go nowhere.
Failure openPartialFile(Run& run) {
    const std::string& name = run.options.partialName;
    const char* clash = namesInputFile(name.c_str(), run.inFile) ? "The file %s is the input file: it is left untouched"
                        : heldSites(run.plan)                    ? clashWithVcfFiles(run.options, name)
                                                                 : nullptr;
    if (clash != nullptr) return failureOf(EXIT_FILE_NOT_OPENED, clash, name.c_str());
    WholeFile& partial = run.part.partialFile;
    partial = WholeFile{};
    partial.name = name;
    askPartPairs(run.pairs, run.options);
    if (openWholeFile(partial) && (run.outFile = std::fopen("/dev/null", "w")) != nullptr) return {};
    const int error = errno;
    return fileNotMade(name, "created", error);
}

// No file the run writes may be one of a VCF input's own (its map, targets, index).
Failure clashWithHeldInput(const Run& run) {
    const RunOptions& given = run.options;
    for (const std::string* name : {&given.reportName, &given.sitesTableName, &given.allelesTableName,
                                    &given.windowsTableName, &given.outliers.tableName})
        if (const char* clash = name->empty() ? nullptr : clashWithVcfFiles(given, *name))
            return failureOf(EXIT_FILE_NOT_OPENED, clash, name->c_str());
    return {};
}

// The tables first: one that is refused or cannot be made leaves an existing report as it was
// (the run's guard removes the tables made before it).
Failure openTables(Run& run) {
    const RunOptions& given = run.options;
    run.tables.jackknife = jackknifeRuleOf(given);
    run.tables.hudsonAsked = given.hudson;
    const TableNames names = tableNamesOf(given);
    Failure failure = openRunTables(run.tables, names, run.inName, run.outName);
    if (failed(failure)) return failure;
    const PairsTableRequest pairs{given.pairsTableName, names, jackknifeRuleOf(given), heldInputOf(run)};
    if (failed(failure = openPairsTable(run.pairs, pairs, run.inName, run.outName))) return failure;
    return openOutliers(run.outliers, given.outliers, run.inName, run.outName,
                        {given.sitesTableName, given.allelesTableName, given.windowsTableName, given.pairsTableName});
}

// Written as the tables are: complete under its own name only when the run ends. The name of an
// open descriptor (/dev/stdout, /dev/fd/3) is written through it, never reopened. Only tables
// asked for: the report's text goes nowhere.
Failure openReport(Run& run) {
    if (run.outName[0] == '\0') {
        run.outFile = std::fopen("/dev/null", "w");
        return run.outFile != nullptr ? Failure{} : Failure{EXIT_FILE_NOT_OPENED, {}};
    }
    run.report = WholeFile{};
    run.report.name = run.outName;
    if (openWholeFile(run.report)) {
        run.outFile = run.report.file;
        announceOpened(run.outName);
        return {};
    }
    Failure failure = fileNotMade(run.outName, "created", errno);
    // The dialogue keeps its two specified lines; the command line says why, as for the input.
    if (!atCommandLine(run.plan)) failure.systemReason.clear();
    return failure;
}

// The output's name: the dialogue's answer, or the command line's argument, where `-` is
// standard output.
Failure nameOutput(Run& run) {
    const Failure failure = askFileName(run, "output", run.options.reportName, run.outName);
    if (!failed(failure) && atCommandLine(run.plan) && run.options.reportName == "-")
        std::snprintf(run.outName, sizeof run.outName, "/dev/stdout");
    return failure;
}

} // namespace

Failure openOutputFile(Run& run) {
    if (isPart(run.plan)) return openPartialFile(run);
    Failure failure = nameOutput(run);
    if (failed(failure)) return failure;
    if (namesInputFile(run.outName, run.inFile))
        return failureOf(EXIT_FILE_NOT_OPENED, "The file %s is the input file: it is left untouched", run.outName);
    if (heldSites(run.plan) && failed(failure = clashWithHeldInput(run))) return failure;
    if (failed(failure = openTables(run))) return failure;
    return openReport(run);
}

} // namespace zelvora
