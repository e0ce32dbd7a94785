#include "cli/run_command.hpp"

#include <CLI/CLI.hpp>

namespace zelvora {

// A new option of `run` is a member of RunOptions and one declaration below.
void addRunCommand(CLI::App& app, RunOptions& options, CommandAction& action) {
    CLI::App* run = app.add_subcommand("run", "Analyse INPUT and write the report to REPORT");
    run->add_option("INPUT", options.inputName, "The input file of genotypes")->required()->type_name("");
    run->add_option("REPORT", options.reportName, "The report file (an existing one is replaced)")
        ->required()
        ->type_name("");
    run->add_flag("--permutation", options.permutation, "Run the permutation test (10000 shuffles)");
    run->add_flag("-q,--quiet", options.quiet, "Show no progress of the permutation test");
    run->callback([&options, &action] { action = [&options] { return runFromCommandLine(options); }; });
}

} // namespace zelvora
