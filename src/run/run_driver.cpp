#include "run/run_driver.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "run/ibd_run.hpp"
#include "run/memory_plan.hpp"
#include "run/outliers_run.hpp"
#include "run/pairs_run.hpp"
#include "pairs/pair_shuffles.hpp"
#include "cli/progress_display.hpp"
#include "run/shuffle_notes.hpp"
#include "fstats/missing_balance.hpp"
#include "cli/run_command.hpp"
#include "run/run_tables.hpp"
#include "run/vcf_run.hpp"
#include "plink/bed_input.hpp"
#include "fstats/fstats.hpp"
#include "fstats/overall_jackknife.hpp"
#include "base/site_blocks.hpp"
#include "fstats/site_pass.hpp"
#include "base/console.hpp"
#include "base/console_text.hpp"
#include "base/file_commit.hpp"
#include "base/input_reader.hpp"
#include "base/run_data.hpp"
#include "base/text_scan.hpp"
#include "base/whole_file.hpp"
#include "permutation/observed_planes.hpp"
#include "permutation/permutation_loop.hpp"
#include "permutation/shuffle_input.hpp"
#include "scatter/part_options.hpp"
#include "scatter/part_result.hpp"
#include "scatter/part_windows.hpp"

namespace zelvora {

namespace {

constexpr int FILE_NAME_MAX = PATH_MAX; // a longer answer is refused, never cut or overrun
constexpr const char* UNFINISHED_REPORT_SUFFIX = ".incomplete";

// One run: its files, open from the step that opens them to the end of the run, its tables sized
// to the input, and its permutation test. Made once by runAnalysis and handed to every step.
struct Run {
    const RunOptions* given = nullptr; // the command line's arguments; null in the dialogue, which asks for them
    char inName[FILE_NAME_MAX + 1] = {};
    char outName[FILE_NAME_MAX + 1] = {};
    std::FILE* inFile = nullptr;
    std::FILE* outFile = nullptr; // the report's new file, or /dev/null where no report is written
    WholeFile report;             // the report, written whole: renamed into place when the run ends
    int failure = 0; // the exit status of the step that failed
    RunTables tables;
    PermutationTest test;
    std::unique_ptr<VcfRunSites> vcf; // a VCF input's sites, held for the whole run; null for a text input
    ProgressState progress; // the command line's display of the test
    RunTableFiles tableFiles; // the command line's sites and alleles tables
    WholeFile partialFile;    // a part of a split run: its partial result, in place of the report
    std::string preamble;     // a part's report text before the F-statistics (unknown characters)
    std::uint64_t inputDigest = 0; // a part's digest of what it read, taken before the test lets the genotypes go
    long long testSeconds = 0;
    PairsRun pairs;           // the command line's pairs table
    PartWindowTest partWindows; // a part's windows, for its partial
    IbdRun ibd;                 // --distances: the test of isolation by distance
    std::vector<std::string> populationNames; // of a text input, from its check, when --distances needs them
    int threadsAllowed = 0;     // the threads memory allows, when fewer than asked; 0: no bound
    OutliersRun outliers;     // the command line's outlier test and its table
    bool reportEndsWithReason = false; // its last line says why the run stopped: it is the run's report
};

// A file name or an answer as the dialogue echoes it (console_text.hpp); consoleMessage shows
// the text of every message so itself.
struct Shown {
    char text[shownSize(FILE_NAME_MAX)];
};
Shown shown(const char* text) {
    Shown echo;
    showOnConsole(text, echo.text, sizeof echo.text);
    return echo;
}

// One answer as a white-space delimited word; false when the console input has ended
// or the word is longer than `capacity`.
bool readAnswer(char* buffer, int capacity, const char* what) {
    std::fflush(stdout);
    WordRead word = readWord(stdin, buffer, capacity);
    if (word.length < 0) {
        std::printf("\n->The console input ended before the %s was given\n", what);
        return false;
    }
    if (word.length > capacity || word.hasNul) {
        std::printf("->The %s is not usable (longer than %d characters, or holds a NUL byte)\n", what, capacity);
        return false;
    }
    return true;
}

// Opening the input for writing would empty it before it is read.
bool namesInputFile(const char* outName, std::FILE* inFile) {
    struct stat in {}, out {};
    return fstat(fileno(inFile), &in) == 0 && stat(outName, &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

bool fail(Run& run, int status) {
    run.failure = status;
    return false;
}

// "%i" syntax; any other whole number than zero asks for the test.
enum class Answer { No, Yes, Invalid };
Answer parsePermutationAnswer(const char* text) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 0);
    if (end == text || *end != '\0') return Answer::Invalid;
    return (value != 0 || errno == ERANGE) ? Answer::Yes : Answer::No;
}

void printBanner() {
    dialogueText("Zelvora (1.2, beta)\n");
    dialogueText("By the Zelvora developers\n");
    dialogueText("https://zelvora.example.org\n");
    dialogueText("\n");
}

// A file's name: the dialogue's answer to its prompt, or the command line's argument, refused
// past the same length as an answer.
bool askFileName(Run& run, const char* which, const std::string* argument, char* name) {
    char what[32];
    std::snprintf(what, sizeof what, "%s file name", which);
    if (argument == nullptr) {
        dialogueText("->Enter the %s file name (max 11 chars):\n", which);
        return readAnswer(name, FILE_NAME_MAX, what) || fail(run, EXIT_BAD_INPUT);
    }
    if (argument->size() > static_cast<std::size_t>(FILE_NAME_MAX)) {
        consoleMessage("The %s is not usable (longer than %d characters)", what, FILE_NAME_MAX);
        return fail(run, EXIT_BAD_INPUT);
    }
    argument->copy(name, argument->size());
    name[argument->size()] = '\0';
    return true;
}

bool announceOpened(const char* name) {
    dialogueText("->THE FILE %s WAS OPENED\n\n", shown(name).text);
    return true;
}

// The specified line, and for a file that exists but cannot be read the system's reason.
bool inputNotFound(Run& run, int error) {
    consoleMessage("The file %s was not found", run.inName);
    if (error != ENOENT && error != ENOTDIR) consoleMessage("Reason: %s", std::strerror(error));
    return fail(run, EXIT_FILE_NOT_OPENED);
}

// The input is read more than once (checked, analysed, reread by the permutation test), so only
// a regular file will do: a pipe or a device would be read once, or never end (/dev/zero).
// It is opened without waiting, so that a pipe nobody writes to is refused, not waited for.
bool openInputFile(Run& run) {
    if (!askFileName(run, "input", run.given != nullptr ? &run.given->inputName : nullptr, run.inName)) return false;
    const int fd = open(run.inName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return inputNotFound(run, errno);
    struct stat info {};
    const int statError = fstat(fd, &info) == 0 ? 0 : errno;
    const bool directory = statError == 0 && S_ISDIR(info.st_mode);
    if (statError != 0 || directory) {
        close(fd);
        return inputNotFound(run, directory ? EISDIR : statError);
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        consoleMessage("The file %s is not a regular file: the input is read more than once, so it must be a regular file",
                       run.inName);
        return fail(run, EXIT_BAD_INPUT);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    run.inFile = fdopen(fd, "r");
    if (run.inFile != nullptr) return announceOpened(run.inName);
    const int error = errno;
    close(fd);
    return inputNotFound(run, error);
}

// The threads of the run's first pass and tables, as of its permutation test.
int runThreads(const Run& run) {
    const int asked = run.given != nullptr && run.given->threads > 0 ? run.given->threads : availableCpus();
    return run.threadsAllowed > 0 ? std::min(asked, run.threadsAllowed) : asked;
}

// Bytes the analysis takes for nPop populations, nSites sites and nIndividuals individuals: the
// run's tables (the genotypes, a byte per individual and site, and what is kept per site), the
// records the reader gathers before it turns them (up to 64), and per thread the room of one
// site and one block of the report's text.
std::uint64_t analysisBytes(const Run& run, int nPop, int nSites, int nIndividuals) {
    const std::uint64_t threads = static_cast<std::uint64_t>(runThreads(run));
    // A printed block is about a megabyte (printedBlockSites), held twice while it grows.
    const std::uint64_t perThread = (static_cast<std::uint64_t>(nPop) + 1) * (2 * N_ALLELES + 8) * 8 + (2u << 20);
    const std::uint64_t gathered = std::min<std::uint64_t>(std::uint64_t{64} << 20, 64 * static_cast<std::uint64_t>(nSites));
    return runTablesBytes(nPop, nSites, nIndividuals) + gathered + threads * perThread;
}

// Refuses what memory cannot hold, saying how much it would take; where that figure is within
// what a limit leaves (the allocation failed on what the estimate does not count), the limit's
// room is said instead, so that the figure never reads as less than the limit allows.
void memoryNeedText(char* text, std::size_t size, const char* what, std::uint64_t bytes) {
    const MemoryRoom room = currentMemoryRoom();
    if (bytes <= room.bytes)
        std::snprintf(text, size, "%s needs more memory than the %llu MB left within %s", what,
                      static_cast<unsigned long long>(room.bytes >> 20), room.what);
    else
        std::snprintf(text, size, "%s needs about %llu MB of memory, more than the program could get", what,
                      megabytesOf(bytes));
}

void reportMemoryNeed(const char* what, std::uint64_t bytes) {
    char text[256];
    memoryNeedText(text, sizeof text, what, bytes);
    consoleMessage("%s", text);
}

// A VCF input is read whole here, through the importer's reader, and its sites held for the run.
bool checkVcfInput(Run& run, bool plinkBed) {
    run.vcf = std::make_unique<VcfRunSites>();
    int status = plinkBed ? readBedInput(*run.given, *run.vcf) : readVcfInput(*run.given, *run.vcf);
    if (status != EXIT_COMPLETED) return fail(run, status);
    try {
        status = holdVcfSites(*run.given, *run.vcf, run.tables);
    } catch (const std::bad_alloc&) {
        resetRunTables(run.tables);
        reportMemoryNeed("The analysis of this input",
                         analysisBytes(run, static_cast<int>(run.vcf->calls.map.populationNames.size()),
                                       static_cast<int>(run.vcf->sites.nSites()),
                                       static_cast<int>(run.vcf->sites.nSamples)));
        return fail(run, EXIT_BAD_INPUT);
    }
    return status == EXIT_COMPLETED || fail(run, status);
}

bool checkInput(Run& run) {
    // A PLINK set's genotypes are held as a VCF's are.
    if (run.given != nullptr && isBedInput(run.inName)) return checkVcfInput(run, true);
    if (run.given != nullptr && isVcfFile(run.inName)) return checkVcfInput(run, false);
    if (run.given != nullptr && vcfOptionsGiven(*run.given)) {
        consoleMessage("The file %s is no VCF: --populations, --region, --targets and the site filters are for a VCF input",
                       run.inName);
        return fail(run, EXIT_USAGE);
    }
    InputFault fault{};
    int nPop = 0;
    if (!checkInputFile(run.inFile, run.tables.sites, fault, nPop, &run.populationNames)) {
        consoleMessage("%s", fault.text);
        return fail(run, EXIT_BAD_INPUT);
    }
    // The tables are made here, before the report is opened: an input too large for memory is
    // refused without touching it.
    const int nSites = run.tables.sites.nSites;
    const int nLines = run.tables.sites.nLines;
    try {
        sizeRunTables(run.tables, nPop, nSites);
        sizeSiteGenotypes(run.tables.genotypes, nLines, nSites);
    } catch (const std::bad_alloc&) {
        resetRunTables(run.tables);
        reportMemoryNeed("The analysis of this input", analysisBytes(run, nPop, nSites, nLines));
        return fail(run, EXIT_BAD_INPUT);
    }
    return true;
}

// A part writes its partial, whole or not at all, and no report: the gather writes it. The
// report's few lines of a run's ending go nowhere.
bool openPartialFile(Run& run) {
    const std::string& name = run.given->partialName;
    const char* clash = namesInputFile(name.c_str(), run.inFile) ? "The file %s is the input file: it is left untouched"
                        : run.vcf != nullptr                     ? clashWithVcfFiles(*run.given, name)
                                                                 : nullptr;
    if (clash != nullptr) {
        consoleMessage(clash, name.c_str());
        return fail(run, EXIT_FILE_NOT_OPENED);
    }
    run.partialFile = WholeFile{};
    run.partialFile.name = name;
    askPartPairs(run.pairs, *run.given);
    if (openWholeFile(run.partialFile) && (run.outFile = std::fopen("/dev/null", "w")) != nullptr) return true;
    const int error = errno;
    discardWholeFile(run.partialFile);
    consoleMessage("The file %s could not be created", name.c_str());
    consoleMessage("Reason: %s", std::strerror(error));
    return fail(run, EXIT_FILE_NOT_OPENED);
}

// The distances asked for, read and matched to the populations before the report is opened: a
// faulty file is refused without touching it.
bool readDistances(Run& run) {
    if (run.given == nullptr || run.given->distancesPath.empty()) return true;
    run.ibd.path = run.given->distancesPath;
    run.ibd.logDistance = run.given->ibdLog;
    if (run.vcf != nullptr) {
        run.populationNames.clear();
        for (int p = 1; p <= run.tables.populations.nPop; ++p)
            run.populationNames.push_back(run.tables.populations.popName[p].data());
    }
    const int status = readRunDistances(run.ibd, run.populationNames);
    return status == EXIT_COMPLETED || fail(run, status);
}

// The windows asked for, laid out over the sites before the report is opened: sites out of
// position order are refused without touching it.
bool placeWindows(Run& run) {
    if (run.given == nullptr) return true;
    int status = EXIT_COMPLETED;
    // What was left before the layout, for the message where it does not fit.
    const MemoryRoom room = currentMemoryRoom();
    try {
        status = layOutRunWindows(run.tableFiles, *run.given, run.tables.sites);
    } catch (const std::bad_alloc&) {
        consoleMessage("The windows of this input need more memory than the %llu MB left within %s",
                       static_cast<unsigned long long>(room.bytes >> 20), room.what);
        status = EXIT_BAD_INPUT;
    }
    return status == EXIT_COMPLETED || fail(run, status);
}

// The sizes of the run as the command line asks for it, once the input is checked.
RunShape shapeOfRun(const Run& run) {
    const RunOptions& given = *run.given;
    RunShape shape;
    shape.nPop = run.vcf != nullptr ? static_cast<int>(run.vcf->calls.map.populationNames.size())
                                    : static_cast<int>(run.tables.populations.sampleSize.size()) - 1;
    shape.nSites = run.tables.sites.nSites;
    shape.nIndividuals = run.tables.sites.nLines;
    shape.permutation = given.permutation;
    shape.nShuffles = given.shuffles;
    shape.pairs = !given.pairsTableName.empty() || (isPart(given) && given.pairs);
    shape.nWindows = run.tableFiles.windowLayout.nWindows;
    return shape;
}

// What the run will need of memory, against what the program may use, before the report is
// opened: a run that cannot fit is refused with its figure and leaves every file as it was; one
// that fits on fewer threads than asked runs on those, and says so.
bool planMemory(Run& run) {
    if (run.given == nullptr) return true;
    const MemoryNeed need = estimateRunMemory(shapeOfRun(run));
    const MemoryRoom room = currentMemoryRoom();
    const int asked = runThreads(run);
    const int allowed = threadsWithinRoom(need, room, asked);
    if (allowed == asked) return true;
    if (allowed > 0) {
        consoleMessage("%d threads would need about %llu MB of memory, more than the %llu MB left within %s: the run "
                       "goes on with %d thread%s",
                       asked, megabytesOf(need.fixed + need.perThread * static_cast<std::uint64_t>(asked)),
                       static_cast<unsigned long long>(room.bytes >> 20), room.what, allowed, allowed == 1 ? "" : "s");
        run.threadsAllowed = allowed;
        return true;
    }
    consoleMessage("This run needs about %llu MB of memory (%s about %llu MB), more than the %llu MB left within %s",
                   megabytesOf(need.fixed + need.perThread), need.largest, megabytesOf(need.largestBytes),
                   static_cast<unsigned long long>(room.bytes >> 20), room.what);
    // What does not fit is the test when the rest would.
    const bool testAlone = need.test > 0 && need.fixed - need.test + need.perThread <= room.bytes;
    return fail(run, testAlone ? EXIT_TEST_FAILED : EXIT_BAD_INPUT);
}

// A BED file of windows is read before the input: a fault of its own is told before any other.
bool readRegions(Run& run) {
    if (run.given == nullptr) return true;
    const int status = readRunRegions(run.tableFiles, *run.given);
    return status == EXIT_COMPLETED || fail(run, status);
}

bool openOutputFile(Run& run) {
    if (run.given != nullptr && isPart(*run.given)) return openPartialFile(run);
    if (!askFileName(run, "output", run.given != nullptr ? &run.given->reportName : nullptr, run.outName)) return false;
    // On the command line `-` is standard output.
    if (run.given != nullptr && run.given->reportName == "-") std::snprintf(run.outName, sizeof run.outName, "/dev/stdout");
    if (namesInputFile(run.outName, run.inFile)) {
        consoleMessage("The file %s is the input file: it is left untouched", run.outName);
        return fail(run, EXIT_FILE_NOT_OPENED);
    }
    if (run.vcf != nullptr) {
        for (const std::string* name : {&run.given->reportName, &run.given->sitesTableName, &run.given->allelesTableName,
                                        &run.given->windowsTableName, &run.given->outliers.tableName})
            if (const char* clash = name->empty() ? nullptr : clashWithVcfFiles(*run.given, *name)) {
                consoleMessage(clash, name->c_str());
                return fail(run, EXIT_FILE_NOT_OPENED);
            }
    }
    // The tables first: one that is refused or cannot be made leaves an existing report as it was.
    if (run.given != nullptr) {
        const int tablesStatus = openRunTables(run.tableFiles, *run.given, run.inName, run.outName);
        if (tablesStatus != EXIT_COMPLETED) return fail(run, tablesStatus);
        const int pairsStatus = openPairsTable(run.pairs, *run.given, run.inName, run.outName, run.vcf != nullptr);
        if (pairsStatus != EXIT_COMPLETED) {
            discardRunTables(run.tableFiles);
            return fail(run, pairsStatus);
        }
        const RunOptions& given = *run.given;
        const int outliersStatus =
            openOutliers(run.outliers, given.outliers, run.inName, run.outName,
                         {given.sitesTableName, given.allelesTableName, given.windowsTableName, given.pairsTableName});
        if (outliersStatus != EXIT_COMPLETED) {
            discardRunTables(run.tableFiles);
            discardRunPairs(run.pairs);
            return fail(run, outliersStatus);
        }
    }
    // Only tables asked for: the report's text goes nowhere.
    if (run.outName[0] == '\0') {
        run.outFile = std::fopen("/dev/null", "w");
        return run.outFile != nullptr || fail(run, EXIT_FILE_NOT_OPENED);
    }
    // Written as the tables are: complete under its own name only when the run ends. The name of
    // an open descriptor (/dev/stdout, /dev/fd/3) is written through it, never reopened.
    run.report = WholeFile{};
    run.report.name = run.outName;
    if (openWholeFile(run.report)) {
        run.outFile = run.report.file;
        return announceOpened(run.outName);
    }
    const int error = errno;
    consoleMessage("The file %s could not be created", run.outName);
    // The dialogue keeps its two specified lines; the command line says why, as for the input.
    if (run.given != nullptr) consoleMessage("Reason: %s", std::strerror(error));
    return fail(run, EXIT_FILE_NOT_OPENED);
}

// A part's first pass: the input read into the run's genotypes with the report's first lines
// (the unknown characters the reading meets) kept for the partial, and the report pass's values
// without its report, which the gather makes.
bool firstPassOfPart(Run& run, InputFault& fault, int threads) {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* preamble = open_memstream(&text, &length);
    if (preamble == nullptr) throw std::bad_alloc();
    RunTables& tables = run.tables;
    const bool read = readInputFile(run.inFile, preamble, tables.sites, tables.populations, tables.genotypes, fault,
                                    threads);
    std::fclose(preamble);
    run.preamble.assign(text, length);
    std::free(text);
    if (!read) return false;
    silentPassOverSource(tables, genotypeSource(tables), threads);
    return true;
}

// The first pass: the records read into the run's genotypes, and the F-statistics report.
bool computeFStatistics(Run& run) {
    InputFault fault{};
    const int threads = runThreads(run);
    try {
        if (run.vcf != nullptr) {
            // The genotypes are held: the sites are analysed as the records of a text input would be.
            if (run.partialFile.name.empty())
                reportPassOverRun(run.tables, run.outFile, threads);
            else
                silentPassOverSource(run.tables, genotypeSource(run.tables), threads);
        } else if (run.partialFile.name.empty() ? !firstPass(run.inFile, run.outFile, run.tables, nullptr, fault, threads)
                                                : !firstPassOfPart(run, fault, threads)) {
            consoleMessage("%s", fault.text);
            return fail(run, EXIT_BAD_INPUT);
        }
    } catch (const std::bad_alloc&) {
        reportMemoryNeed("The analysis of this input", analysisBytes(run, run.tables.populations.nPop,
                                                                     run.tables.sites.nSites, run.tables.sites.nLines));
        return fail(run, EXIT_BAD_INPUT);
    }
    // The overall theta's standard error: a line after the overall values, only when asked for.
    if (run.given != nullptr && run.partialFile.name.empty() && jackknifeAsked(jackknifeRuleOf(*run.given)))
        writeOverallJackknife(run.outFile, run.tables, jackknifeRuleOf(*run.given));
    if (run.given != nullptr && run.partialFile.name.empty())
        addRunHudson(run.tableFiles, run.tables, genotypeSource(run.tables), runThreads(run), run.outFile);
    if (run.partialFile.name.empty()) warnOfMissingBalance(run.tables);
    if (!run.partialFile.name.empty())
        run.inputDigest = runInputDigest(run.tables, run.vcf != nullptr ? &run.tables.genotypes : nullptr);
    // The report pass has filled the site summaries the windows are made of.
    if (run.given != nullptr) observeRunWindows(run.tableFiles, run.tables);
    // A part's windows need their observed values for the test only: the gather makes its own.
    if (!run.partialFile.name.empty() && run.given->permutation)
        observePartWindows(run.tableFiles, run.tables);
    // On the disk before the prompt, under a name that says the report is not finished: a run
    // interrupted from here on (a signal in the permutation test, say) leaves the F-statistics
    // whole there, and the report's own name keeps the last complete report.
    std::fflush(run.outFile);
    showWholeFile(run.report, UNFINISHED_REPORT_SUFFIX);
    if (run.given != nullptr && pairsAsked(run.pairs))
        observeRunPairs(run.pairs, run.tables, genotypeSource(run.tables), threads);
    dialogueText("->F-stats completed\n");
    return true;
}

// The outlier test, asked for on the command line, fitted once the report pass has left the
// sites' values: a fit that cannot be made stops the run before the permutation test, with its
// reason on the console and nothing written (the report, still unnamed, is let go with the
// tables, and an earlier report of that name stays).
bool fitRunOutliers(Run& run) {
    if (run.given == nullptr || isPart(*run.given)) return true;
    try {
        if (fitOutliers(run.outliers, run.given->outliers, run.tables, runThreads(run))) return true;
    } catch (const std::bad_alloc&) {
        consoleMessage("The outlier test of this input needs more memory than the program could get");
    }
    return fail(run, EXIT_BAD_INPUT);
}

// The dialogue's answer to its permutation prompt: true for a yes. Otherwise `status` tells a
// declined test (0) from an answer that is not one (2), whose reason is on the console.
bool answersYes(int& status) {
    dialogueText("->Perform permutation test? 1/0   ");
    char answerText[64];
    status = EXIT_BAD_INPUT;
    if (!readAnswer(answerText, sizeof answerText - 1, "answer to the permutation prompt")) {
        dialogueText("->Permutation test not performed\n");
        return false;
    }
    Answer answer = parsePermutationAnswer(answerText);
    if (answer == Answer::Invalid) {
        dialogueText("->The answer %s is not a whole number: permutation test not performed\n", shown(answerText).text);
        return false;
    }
    status = EXIT_COMPLETED;
    return answer == Answer::Yes;
}

// True when the test is to run (--permutation, or the answer yes). Otherwise the reason is on
// the console and `status` tells a declined test (0) from an answer or an input that cannot have
// one (2).
bool permutationTestWanted(Run& run, int& status) {
    status = EXIT_COMPLETED;
    bool asked = run.given != nullptr ? run.given->permutation : answersYes(status);
    return asked;
}

// The progress the command line shows while the test runs (the dialogue prints its own lines):
// the per-shuffle call unless it is quiet.
ShuffleProgress startProgress(Run& run, int nShuffles) {
    if (run.given == nullptr) return {};
    ProgressStyle style = progressStyleFor(run.given->quiet, isatty(fileno(stderr)) != 0);
    startShuffleProgress(run.progress, style, nShuffles);
    if (style == ProgressStyle::None) return {};
    return {showShuffleProgress, &run.progress};
}

// What the run needs of a finished test is its summary (kept) and its planes, which stand in for
// the genotypes: the rest of it (the deck, the per-site carriers, the maxima) is let go.
void keepOnlyPlanes(PermutationTest& test) {
    ShuffleInput planes = std::move(test.input);
    test = PermutationTest{};
    test.input = std::move(planes);
}

// Where the tables read each site from: the genotypes, or the test's planes once they stand in
// for them.
SiteSource sourceOfSites(Run& run, ObservedPlanes& observed, int threads) {
    const bool released = run.tables.genotypes.blocks.empty() && run.tables.sites.nSites > 0;
    if (!released || run.test.input.planes.nSites != run.tables.sites.nSites) return genotypeSource(run.tables);
    startObservedPlanes(observed, run.test.input, threads);
    return planesSource(observed, run.tables.populations);
}

// After the main test, on its individuals: each pair of populations shuffled on its own. False,
// the reason in stopReason, when memory cannot hold it.
bool performPairsTest(Run& run, char (&stopReason)[256]) {
    if (run.given == nullptr || !pairsAsked(run.pairs)) return true;
    try {
        shuffleRunPairs(run.pairs, run.test.input, *run.given, run.test.options.threads, run.progress);
        return true;
    } catch (const std::bad_alloc&) {
        const std::uint64_t bytes = runPairsBytes(run.test.input, *run.given);
        memoryNeedText(stopReason, sizeof stopReason, "The pairwise test", bytes);
        consoleMessage("%s", stopReason);
        return false;
    }
}

// Said before the test, when its q-values cannot reach 0.05 for a site or pair alone.
void noteTooFewShuffles(const Run& run, int nShuffles) {
    std::string note = tooFewShufflesNote(nShuffles, run.tables.sites.nSites, "sites");
    if (!note.empty()) consoleMessage("%s", note.c_str());
    if (!pairsAsked(run.pairs)) return;
    note = tooFewShufflesNote(nShuffles, run.pairs.results.nPairs, "pairs");
    if (!note.empty()) consoleMessage("%s", note.c_str());
}

// The test appends its report; the run adds the minutes it took.
bool performPermutationTest(Run& run) {
    dialogueText("Begining permutation test...\n");
    PermutationTest& test = run.test;
    test = PermutationTest{};
    // The dialogue keeps the design's 10000 shuffles and seed, on every CPU.
    test.options.threads = availableCpus();
    if (run.given != nullptr) {
        test.options.nShuffles = run.given->shuffles;
        test.options.seed = run.given->seed;
        test.options.threads = runThreads(run);
        if (isPart(*run.given)) {
            const SiteBlock block = partBlock(run.given->part, run.given->nParts, run.tables.sites.nSites);
            test.options.firstSite = block.first;
            test.options.lastSite = block.last;
        }
    }
    // A part's q-values are the gather's; a quiet run is a script's, which reads the tables.
    if (run.given != nullptr && !run.given->quiet && !isPart(*run.given)) noteTooFewShuffles(run, test.options.nShuffles);
    ShuffleProgress progress = startProgress(run, test.options.nShuffles);
    // A part's results go to its partial; the gather writes the report.
    std::FILE* const testReport = run.partialFile.name.empty() ? run.outFile : nullptr;
    std::time_t t0 = std::time(nullptr);
    char stopReason[256];
    bool ran = false;
    try {
        if (run.given != nullptr) attachRunWindows(run.tableFiles, test.options);
        // The planes stand in for the genotypes from here on (the alleles table is read from them):
        // the genotypes are let go block by block as the planes are made.
        if (!run.partialFile.name.empty() && windowsAsked(*run.given))
            attachPartWindows(run.tableFiles.windowLayout, run.tableFiles.windowValues, test.options, run.partWindows);
        if (run.vcf != nullptr) {
            stopReason[0] = '\0';
            shuffleInputOfRun(run.tables, true, test.options.threads, test.input);
            ran = runPermutationTestOnInput(test, run.tables, testReport, progress);
        } else {
            ran = preparePermutationTest(test, run.tables, run.inFile, true, stopReason) &&
                  runPermutationTestOnInput(test, run.tables, testReport, progress);
        }
    } catch (const std::bad_alloc&) {
        const std::uint64_t bytes = permutationTestBytes(run.tables.sites.nLines, run.tables.sites.nSites, test.options);
        test = PermutationTest{};
        reportMemoryNeed("The permutation test", bytes);
        memoryNeedText(stopReason, sizeof stopReason, "It", bytes);
    }
    std::time_t t1 = std::time(nullptr);
    run.testSeconds = static_cast<long long>(std::difftime(t1, t0));
    if (run.given != nullptr) finishShuffleProgress(run.progress, ran, test.options.nShuffles);
    if (ran) ran = performPairsTest(run, stopReason);
    if (!ran) {
        // The report says the test was asked for, so that it cannot pass for a declined one.
        std::fprintf(run.outFile, "\nPermutation test requested but not completed. %s.\n", stopReason);
        run.reportEndsWithReason = true;
        return fail(run, EXIT_TEST_FAILED);
    }
    if (run.given != nullptr) keepPermutationResults(run.tableFiles, test.summary);
    // A part keeps its whole test for its partial, written next.
    if (run.partialFile.name.empty()) keepOnlyPlanes(test);
    // The minutes as the original timing gives them: 1/60 rounded to single precision.
    double minutes = std::difftime(t1, t0) * static_cast<double>(1.0f / 60.0f);
    dialogueText("\nPermutation test completed in %6.1f minute(s).\n", minutes);
    std::fprintf(run.outFile, "\nPermutation test completed in %6.1f minute(s).\n", minutes);
    return true;
}

// A part's windows and pairs, when asked for: its own, with the test's results when it ran.
void addPartsOwnResults(Run& run, Partial& partial) {
    if (windowsAsked(*run.given)) addPartWindows(run.tableFiles.windowLayout, partial, run.tableFiles.minSites);
    if (run.partWindows.attached) addPartWindowResults(run.partWindows, partial);
    if (pairsAsked(run.pairs)) addPairResults(run.pairs.results, partial);
}

// A part's partial, from the tables and the test of the run; false, the reason on the console,
// when it could not be written in full.
bool writePartialFile(Run& run) {
    const RunOptions& given = *run.given;
    ObservedPlanes observed;
    const SiteSource source = sourceOfSites(run, observed, 1);
    Partial partial;
    const std::string options = resultOptions(given.permutation, given.shuffles, given.seed,
                                              windowsAsked(given) ? windowRuleText(run.tableFiles.windowLayout.rule) : "",
                                              run.tableFiles.minSites, given.pairs) +
                                jackknifeOptions(jackknifeRuleOf(given)) +
                                pairStreamOptions(given.permutation, given.pairs, given.shuffles, given.seed) +
                                hudsonOptions(given.hudson);
    partialOfRun(run.tables, run.inputDigest, options, run.preamble, given.part, given.nParts, source, partial);
    if (given.permutation) addTestResults(run.test, run.testSeconds, partial);
    addPartsOwnResults(run, partial);
    const bool written = writePartial(run.partialFile.file, partial) && std::fflush(run.partialFile.file) == 0;
    if (closeWholeFile(run.partialFile, written)) return true;
    consoleMessage("The file %s could not be written in full", given.partialName.c_str());
    return false;
}

// How a run ends: with its report complete (the test performed or not), or cut short by a
// failed step, which the console closes with a last line.
enum class Ending { ReportComplete, Terminated };

// A part's partial, once the run completed; the report's few lines went to /dev/null.
int finishPart(Run& run, bool completed, int status) {
    if (run.outFile != nullptr) std::fclose(run.outFile);
    run.outFile = nullptr;
    if (!completed) {
        discardWholeFile(run.partialFile);
        return status;
    }
    return writePartialFile(run) ? status : EXIT_WRITE_FAILED;
}

// The report and the tables of a completed run, named together once all are complete; a report
// that ends with the test not completed is named alone. False when any could not be written.
bool commitRunFiles(Run& run, bool reportEnded, bool completed) {
    FileCommit commit;
    if (run.given != nullptr && completed) {
        // Isolation by distance after the test, before the outlier section and the pairs table
        // (whose distance column it fills): its permutations follow the pairs' in their stream
        // (none drawn without the test).
        if (ibdAsked(run.ibd) && run.outFile != nullptr) {
            const RandomStream stream = run.pairs.shuffled ? run.pairs.streamAfter : pairsStream(run.given->seed);
            testRunIsolation(run.ibd, run.pairs.results, run.given->shuffles, stream);
            writeIsolationLines(run.outFile, run.ibd);
        }
        writeRunPairs(run.pairs, run.tables.populations, commit);
        const int threads = runThreads(run);
        ObservedPlanes observed;
        writeOutliers(run.outliers, run.tables, threads, commit);
        writeRunTables(run.tableFiles, run.tables, sourceOfSites(run, observed, threads), threads, commit);
        if (run.outFile != nullptr) writeOutliersSection(run.outliers, run.outFile);
    }
    if (run.report.file != nullptr && reportEnded) addToCommit(commit, run.report, std::ferror(run.outFile) == 0);
    else if (run.outFile != nullptr && run.report.file == nullptr) std::fclose(run.outFile);
    run.outFile = nullptr;
    return commitFiles(commit);
}

// The one way out. The report and the tables asked for are named only once the run has come to
// its end with nothing amiss and every one of them is complete, all together: a table is never a
// failed run's, and a report is never cut short under its own name. A report that says the test
// could not be completed is the run's report all the same.
int finishRun(Run& run, Ending ending, int status) {
    if (run.inFile != nullptr) std::fclose(run.inFile);
    run.inFile = nullptr;
    const bool completed = ending == Ending::ReportComplete && status == EXIT_COMPLETED;
    const bool reportEnded = ending == Ending::ReportComplete || run.reportEndsWithReason;
    bool written = true;
    if (!run.partialFile.name.empty()) {
        status = finishPart(run, completed, status);
    } else {
        written = commitRunFiles(run, reportEnded, completed);
        discardWholeFile(run.report);
    }
    if (run.given != nullptr) {
        discardRunTables(run.tableFiles);
        discardRunPairs(run.pairs);
        discardOutliers(run.outliers);
    }
    if (ending == Ending::Terminated) {
        dialogueText("->TERMINATING PROGRAM!!\n");
        return status;
    }
    return written ? status : EXIT_WRITE_FAILED;
}

// The steps of one run, in order.
int runSteps(Run& run) {
    printBanner();
    if (!readRegions(run) || !openInputFile(run) || !checkInput(run) || !placeWindows(run) || !readDistances(run) ||
        !planMemory(run) || !openOutputFile(run) || !computeFStatistics(run) || !fitRunOutliers(run))
        return finishRun(run, Ending::Terminated, run.failure);
    int status = EXIT_COMPLETED;
    if (!permutationTestWanted(run, status)) {
        std::fprintf(run.outFile, "\nPermutation test not performed\n");
        return finishRun(run, Ending::ReportComplete, status);
    }
    if (!performPermutationTest(run)) return finishRun(run, Ending::Terminated, run.failure);
    return finishRun(run, Ending::ReportComplete, EXIT_COMPLETED);
}

// One run, the dialogue's or the command line's (`given`): only the console differs.
int runAnalysis(const RunOptions* given) {
    const std::unique_ptr<Run> made = std::make_unique<Run>();
    Run& run = *made;
    run.given = given;
    try {
        return runSteps(run);
    } catch (...) {
        // A table's temporary file, where it has a name from the start, is not left behind by a
        // failure nothing foresaw (main says what it was).
        discardRunTables(run.tableFiles);
        discardWholeFile(run.partialFile);
        discardRunPairs(run.pairs);
        discardOutliers(run.outliers);
        // The report is left as a signal would leave it: its F-statistics, once complete, under
        // the name that says it is unfinished.
        leaveWholeFile(run.report);
        throw;
    }
}

} // namespace

int runDriver() { return runAnalysis(nullptr); }

int runFromCommandLine(const RunOptions& options) {
    setConsoleMode(ConsoleMode::CommandLine);
    return runAnalysis(&options);
}

} // namespace zelvora
