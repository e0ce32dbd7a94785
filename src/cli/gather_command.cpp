#include "cli/gather_command.hpp"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "base/console.hpp"
#include "base/exit_status.hpp"
#include "base/whole_file.hpp"
#include "cli/dialogue.hpp"
#include "cli/option_checks.hpp"
#include "cli/outlier_command.hpp"
#include "run/gather_run.hpp"

namespace zelvora {

namespace {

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
        ->check(fileName());
    gather->add_flag("-q,--quiet", options.quiet, "Show no progress (taken as zelvora run -q is; the gather shows none)");
    addFileOption(*gather, "--sites-table", options.sitesTableName, "Write a tab-separated table of the sites to FILE");
    addFileOption(*gather, "--alleles-table", options.allelesTableName, "Write a tab-separated table of the alleles to FILE");
    addFileOption(*gather, "--windows-table", options.windowsTableName,
                  "Write the tab-separated table of the windows to FILE (the parts ran with --windows)");
    addFileOption(*gather, "--pairs-table", options.pairsTableName,
                  "Write a tab-separated table of every pair of populations to FILE (the parts ran with --pairs)");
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
    const Failure failure = runGather(options);
    sayFailure(failure);
    return failure.status;
}

} // namespace zelvora
