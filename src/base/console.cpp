#include "base/console.hpp"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/console_text.hpp"

namespace zelvora {

namespace {

// The process's one console, not a run's: the mode is set once, before any run, by the front end
// the process was started as, and every layer's message must reach the same place in the same
// form without each call being handed it; the progress line is the state of the one terminal
// line standard error stands on.
ConsoleMode mode = ConsoleMode::Dialogue;
bool progressLineOpen = false;
int progressLineLength = 0;

// A message quotes file names and words of the input, which may hold any byte: it reaches the
// terminal as showOnConsole shows it. Room for a file name of PATH_MAX bytes and more.
constexpr std::size_t MESSAGE_MAX = 8192;

} // namespace

void setConsoleMode(ConsoleMode newMode) {
    mode = newMode;
    // Whole lines in one write, so that messages of programs sharing the terminal do not interleave.
    if (mode == ConsoleMode::CommandLine) std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
}

bool inDialogue() { return mode == ConsoleMode::Dialogue; }

void consoleMessage(const char* format, ...) {
    std::FILE* console = inDialogue() ? stdout : stderr;
    endProgressLine();
    char messageText[MESSAGE_MAX];
    char shownMessage[shownSize(MESSAGE_MAX)];
    va_list args;
    va_start(args, format);
    std::vsnprintf(messageText, sizeof messageText, format, args);
    va_end(args);
    std::fprintf(console, "%s%s\n", inDialogue() ? "->" : "zelvora: ",
                 showOnConsole(messageText, shownMessage, sizeof shownMessage));
}

void dialogueText(const char* format, ...) {
    if (!inDialogue()) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

void drawProgressLine(const char* text) {
    int length = static_cast<int>(std::strlen(text));
    // Blanks over what is left of a longer line drawn before.
    int stale = progressLineLength > length ? progressLineLength - length : 0;
    std::fprintf(stderr, "\r%s%*s", text, stale, "");
    std::fflush(stderr);
    progressLineOpen = true;
    progressLineLength = length;
}

void endProgressLine() {
    if (!progressLineOpen) return;
    std::fputc('\n', stderr);
    std::fflush(stderr);
    progressLineOpen = false;
    progressLineLength = 0;
}

} // namespace zelvora
