#include "cli/dialogue.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/console.hpp"
#include "base/console_text.hpp"
#include "base/text_scan.hpp"
#include "run/run_driver.hpp"
#include "run/run_front_end.hpp"
#include "run/run_plan.hpp"

namespace zelvora {

namespace {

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

bool askFileName(const char* which, char* name, int capacity) {
    char what[32];
    std::snprintf(what, sizeof what, "%s file name", which);
    dialogueText("->Enter the %s file name (max 11 chars):\n", which);
    return readAnswer(name, capacity, what);
}

// "%i" syntax; any other whole number than zero asks for the test.
PermutationAnswer parsePermutationAnswer(const char* text) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 0);
    if (end == text || *end != '\0') return PermutationAnswer::Unusable;
    return (value != 0 || errno == ERANGE) ? PermutationAnswer::Yes : PermutationAnswer::No;
}

// The answer to the permutation prompt; the reason of an unusable one on the console.
PermutationAnswer askPermutation() {
    dialogueText("->Perform permutation test? 1/0   ");
    char answerText[64];
    if (!readAnswer(answerText, sizeof answerText - 1, "answer to the permutation prompt")) {
        dialogueText("->Permutation test not performed\n");
        return PermutationAnswer::Unusable;
    }
    const PermutationAnswer answer = parsePermutationAnswer(answerText);
    if (answer == PermutationAnswer::Unusable) {
        char echo[shownSize(sizeof answerText)];
        dialogueText("->The answer %s is not a whole number: permutation test not performed\n",
                     showOnConsole(answerText, echo, sizeof echo));
    }
    return answer;
}

void printBanner() {
    dialogueText("Zelvora (1.2, beta)\n");
    dialogueText("By the Zelvora developers\n");
    dialogueText("https://zelvora.example.org\n");
    dialogueText("\n");
}

} // namespace

void sayFailure(const Failure& failure) {
    if (!failure.text.empty()) consoleMessage("%s", failure.text.c_str());
    if (!failure.systemReason.empty()) consoleMessage("Reason: %s", failure.systemReason.c_str());
}

int runDriver() {
    RunFrontEnd frontEnd;
    frontEnd.askFileName = askFileName;
    frontEnd.askPermutation = askPermutation;
    frontEnd.sayFailure = sayFailure;
    printBanner();
    // The dialogue keeps the design's shuffles and seed, on every CPU: the defaults.
    return runAnalysis(RunConsole::Dialogue, RunOptions{}, frontEnd);
}

} // namespace zelvora
