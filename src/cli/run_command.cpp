#include "cli/run_command.hpp"

#include <CLI/CLI.hpp>

namespace zelvora {

namespace {

// An empty file name is no name: a usage error, as a missing one is.
const CLI::Validator FILE_NAME(
    [](const std::string& name) { return name.empty() ? std::string("a file name is needed") : std::string(); },
    "");

} // namespace

// A new option of `run` is a member of RunOptions and one declaration below.
void addRunCommand(CLI::App& app, RunOptions& options, CommandAction& action) {
    CLI::App* run = app.add_subcommand("run", "Analyse INPUT and write the report to REPORT");
    run->add_option("INPUT", options.inputName, "The input file of genotypes")->required()->type_name("");
    run->add_option("REPORT", options.reportName, "The report file (an existing one is replaced)")
        ->required()
        ->type_name("");
    run->add_flag("--permutation", options.permutation, "Run the permutation test (10000 shuffles)");
    run->add_flag("-q,--quiet", options.quiet, "Show no progress of the permutation test");
    run->add_option("--shuffles", options.shuffles, "Shuffles of the permutation test (default 10000)")
        ->type_name("N")
        ->check(CLI::Range(1, 1000000000));
    run->add_option("--seed", options.seed, "Seed of the shuffles' random stream (default -2, the dialogue's)")
        ->type_name("S");
    run->add_option("--threads", options.threads, "Threads of the permutation test (default: every CPU available)")
        ->type_name("N")
        ->check(CLI::Range(1, 4096));
    run->add_option("--sites-table", options.sitesTableName, "Write a tab-separated table of the sites to FILE")
        ->type_name("FILE")
        ->check(FILE_NAME);
    run->add_option("--alleles-table", options.allelesTableName, "Write a tab-separated table of the alleles to FILE")
        ->type_name("FILE")
        ->check(FILE_NAME);
    run->callback([&options, &action] { action = [&options] { return runFromCommandLine(options); }; });
}

} // namespace zelvora
