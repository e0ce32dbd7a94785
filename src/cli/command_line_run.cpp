// `zelvora run` handed to the run layer: the console set to the command line's, and the displays
// of the steps a user waits for (the VCF's reading, the permutation and pairwise tests) drawn on
// standard error.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/console.hpp"
#include "cli/dialogue.hpp"
#include "cli/progress_display.hpp"
#include "cli/read_progress.hpp"
#include "cli/run_command.hpp"
#include "run/run_driver.hpp"
#include "run/run_front_end.hpp"
#include "run/run_plan.hpp"

namespace zelvora {

namespace {

// What the command line shows while one run waits.
struct CommandLineDisplay {
    ProgressState shuffles;
    ReadDisplay read;
};

// The progress of a test, the main one or the pairs' (named by its label, said once first).
ShuffleProgress startShuffles(void* display, bool shown, const std::string& label, int total) {
    ProgressState& progress = static_cast<CommandLineDisplay*>(display)->shuffles;
    const ProgressStyle style = progressStyleFor(!shown, isatty(fileno(stderr)) != 0);
    if (!label.empty() && style != ProgressStyle::None) consoleMessage("%s", label.c_str());
    startShuffleProgress(progress, style, total);
    progress.label = label;
    if (style == ProgressStyle::None) return {};
    return {showShuffleProgress, &progress};
}

void finishShuffles(void* display, bool completed, int total) {
    ProgressState& progress = static_cast<CommandLineDisplay*>(display)->shuffles;
    finishShuffleProgress(progress, completed, total);
    progress.label.clear();
}

ReadProgress startRead(void* display, const std::string& path, bool quiet) {
    return startReadProgress(static_cast<CommandLineDisplay*>(display)->read, path, quiet);
}

void finishRead(void* display) { finishReadProgress(static_cast<CommandLineDisplay*>(display)->read); }

} // namespace

int runFromCommandLine(const RunOptions& options) {
    setConsoleMode(ConsoleMode::CommandLine);
    CommandLineDisplay display;
    RunFrontEnd frontEnd;
    frontEnd.sayFailure = sayFailure;
    frontEnd.startShuffles = startShuffles;
    frontEnd.finishShuffles = finishShuffles;
    frontEnd.startRead = startRead;
    frontEnd.finishRead = finishRead;
    frontEnd.display = &display;
    return runAnalysis(RunConsole::CommandLine, options, frontEnd);
}

} // namespace zelvora
