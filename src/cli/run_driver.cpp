/*
 * Holds the question-and-answer form of a run, from the prompts on standard output to the finished
 * report. runDriver asks for the input, checks it, asks for the output, reads the data into the
 * static tables, computes the F-statistics and then offers the permutation test. Each early exit
 * closes the files opened so far and returns its own status. Once the F-statistics are written, a
 * refused or unusable answer still leaves a finished report.
 */
#include "cli/run_driver.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "fstats/fstats.hpp"
#include "input/allele_table.hpp"
#include "input/input_reader.hpp"
#include "input/tables.hpp"
#include "input/text_scan.hpp"
#include "permutation/permutation_loop.hpp"

namespace zelvora {

namespace {

constexpr int FILE_NAME_MAX = PATH_MAX; // a longer answer is refused, never cut or overrun

// The driver's tables: static storage, zeroed once when the run starts.
RunTables tables;
// These three are other names for members of `tables`, so resetting that one object clears them
// too.
PopulationList& populations = tables.populations;
GenotypeTally& tally = tables.tally;
AlleleTable& alleles = tables.alleles;

int terminate(int status) {
    std::printf("->TERMINATING PROGRAM!!\n");
    return status;
}

// One answer as a white-space delimited word; false when the console input has ended
// or the word is longer than `capacity`.
bool readAnswer(char* buffer, int capacity, const char* what) {
    // The permutation prompt ends without a newline, so without the flush it could stay in the
    // buffer while the program waits.
    std::fflush(stdout);
    // The capacity leaves out the terminating NUL: callers pass one less than the buffer holds,
    // such as 63 for answerText.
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

// On Linux fopen in "r" mode succeeds on a directory and only the reading fails, so the open file
// is asked what it is.
bool isDirectory(std::FILE* file) {
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

// Opening the input for writing would empty it before it is read.
bool namesInputFile(const char* outName, std::FILE* inFile) {
    // Device and inode are compared, not names, so a link or another path to the input is caught
    // too. An output that does not exist yet fails stat and is accepted.
    struct stat in {}, out {};
    return fstat(fileno(inFile), &in) == 0 && stat(outName, &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

// Flushes and closes the report; a report that did not reach the disk in full is a failure.
bool closeReport(std::FILE* outFile, const char* outName) {
    // Asked before fclose, after which the stream may not be touched.
    bool failed = std::ferror(outFile) != 0;
    // fclose stands first in the condition so that it runs even after an earlier failure; it also
    // writes out the last buffered bytes, which can fail by itself.
    failed = (std::fclose(outFile) != 0) || failed;
    if (failed) std::printf("->The file %s could not be written in full\n", outName);
    return !failed;
}

// "%i" syntax; any other whole number than zero asks for the test.
enum class Answer { No, Yes, Invalid };
Answer parsePermutationAnswer(const char* text) {
    errno = 0;
    char* end = nullptr;
    // Base 0 reads decimal, octal and hexadecimal: "0x0" is No, "-3" is Yes, while "yes" and "1x"
    // are Invalid. A number too large for a long is still not zero, hence Yes.
    long value = std::strtol(text, &end, 0);
    if (end == text || *end != '\0') return Answer::Invalid;
    return (value != 0 || errno == ERANGE) ? Answer::Yes : Answer::No;
}

// The caller's status is kept unless the report could not be written, which outranks it.
int finishWithoutTest(std::FILE* inFile, std::FILE* outFile, const char* outName, int status) {
    std::fprintf(outFile, "\nPermutation test not performed\n");
    bool written = closeReport(outFile, outName);
    std::fclose(inFile);
    return written ? status : EXIT_WRITE_FAILED;
}

} // namespace

int runDriver() {
    static char inName[FILE_NAME_MAX + 1];
    static char outName[FILE_NAME_MAX + 1];
    resetRunTables(tables);

    std::printf("Zelvora (1.2, beta)\n");
    std::printf("By the Zelvora developers\n");
    std::printf("https://zelvora.example.org\n");
    std::printf("\n");

    std::printf("->Enter the input file name (max 11 chars):\n");
    if (!readAnswer(inName, FILE_NAME_MAX, "input file name")) return terminate(EXIT_BAD_INPUT);
    std::FILE* inFile = std::fopen(inName, "r");
    if (inFile != nullptr && isDirectory(inFile)) {
        std::fclose(inFile);
        inFile = nullptr;
    }
    if (inFile == nullptr) {
        std::printf("->The file %s was not found\n", inName);
        return terminate(EXIT_FILE_NOT_OPENED);
    }
    std::printf("->THE FILE %s WAS OPENED\n\n", inName);

    InputFault fault{};
    // The check comes before an output is named, so an input refused here costs no existing report
    // its contents.
    if (!checkInputFile(inFile, fault)) {
        std::printf("->%s\n", fault.text);
        std::fclose(inFile);
        return terminate(EXIT_BAD_INPUT);
    }

    std::printf("->Enter the output file name (max 11 chars):\n");
    if (!readAnswer(outName, FILE_NAME_MAX, "output file name")) {
        std::fclose(inFile);
        return terminate(EXIT_BAD_INPUT);
    }
    // Must precede the fopen below, whose "w" mode empties the file at once.
    if (namesInputFile(outName, inFile)) {
        std::printf("->The file %s is the input file: it is left untouched\n", outName);
        std::fclose(inFile);
        return terminate(EXIT_FILE_NOT_OPENED);
    }
    std::FILE* outFile = std::fopen(outName, "w");
    if (outFile == nullptr) {
        std::printf("->The file %s could not be created\n", outName);
        std::fclose(inFile);
        return terminate(EXIT_FILE_NOT_OPENED);
    }
    std::printf("->THE FILE %s WAS OPENED\n\n", outName);

    if (!readInputFile(inFile, outFile, populations, tally, fault)) {
        std::printf("->%s\n", fault.text);
        closeReport(outFile, outName);
        std::fclose(inFile);
        return terminate(EXIT_BAD_INPUT);
    }
    // Reading fills the populations and the tally, the allele table is built from those, and the
    // statistics use its frequencies; the order cannot change.
    buildAlleleTable(tally, populations.nPop, populations.sampleSize, siteList.nSites, alleles);
    runFStatistics(alleles.freq, populations.nPop, alleles.nScored, 0, populations.popName, outFile, alleles.het,
                   populations.sampleSize);
    std::printf("->F-stats completed\n");

    std::printf("->Perform permutation test? 1/0   ");
    char answerText[64];
    if (!readAnswer(answerText, sizeof answerText - 1, "answer to the permutation prompt")) {
        std::printf("->Permutation test not performed\n");
        return finishWithoutTest(inFile, outFile, outName, EXIT_BAD_INPUT);
    }
    Answer answer = parsePermutationAnswer(answerText);
    if (answer == Answer::Invalid) {
        std::printf("->The answer %s is not a whole number: permutation test not performed\n", answerText);
        return finishWithoutTest(inFile, outFile, outName, EXIT_BAD_INPUT);
    }
    if (answer == Answer::No) return finishWithoutTest(inFile, outFile, outName, EXIT_COMPLETED);

    // Exactly MAX_INDIVIDUALS records are still accepted.
    if (siteList.nLines > MAX_INDIVIDUALS) {
        std::printf("->The permutation test takes at most %d records; this file has %d: permutation test not "
                    "performed\n",
                    MAX_INDIVIDUALS, siteList.nLines);
        return finishWithoutTest(inFile, outFile, outName, EXIT_BAD_INPUT);
    }

    std::printf("Begining permutation test...\n");
    std::time_t t0 = std::time(nullptr);
    // The input is handed over again, so it stays open until the test is done.
    int removed = runPermutationTest(populations.nPop, populations.popName, inFile, outFile);
    std::time_t t1 = std::time(nullptr);
    if (removed < 0) {
        closeReport(outFile, outName);
        std::fclose(inFile);
        return terminate(EXIT_TEST_FAILED);
    }
    // The minutes as the original timing gives them: 1/60 rounded to single precision.
    double minutes = std::difftime(t1, t0) * static_cast<double>(1.0f / 60.0f);
    // The times are whole seconds: 90 s give 1.5 minutes.
    std::printf("\nPermutation test completed in %6.1f minute(s).\n", minutes);
    std::fprintf(outFile, "\nPermutation test completed in %6.1f minute(s).\n", minutes);
    bool written = closeReport(outFile, outName);
    std::fclose(inFile);
    return written ? EXIT_COMPLETED : EXIT_WRITE_FAILED;
}

} // namespace zelvora
