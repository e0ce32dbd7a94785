#include "cli/run_command.hpp"

#include <CLI/CLI.hpp>

namespace zelvora {

namespace {

// An empty file name is no name: a usage error, as a missing one is.
const CLI::Validator FILE_NAME(
    [](const std::string& name) { return name.empty() ? std::string("a file name is needed") : std::string(); },
    "");

// An empty region or targets name would silently read every record.
const CLI::Validator NAMED(
    [](const std::string& value) { return value.empty() ? std::string("an empty value") : std::string(); }, "");

} // namespace

// A new option of `run` is a member of RunOptions and one declaration below.
void addRunCommand(CLI::App& app, RunOptions& options, CommandAction& action) {
    CLI::App* run = app.add_subcommand("run", "Analyse INPUT and write the report to REPORT");
    run->add_option("INPUT", options.inputName, "The input file of genotypes, or a VCF or BCF with --populations")->required()->type_name("");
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
    run->add_option("--threads", options.threads, "Threads of the run and its permutation test (default: every CPU available)")
        ->type_name("N")
        ->check(CLI::Range(1, 4096));
    run->add_option("--sites-table", options.sitesTableName, "Write a tab-separated table of the sites to FILE")
        ->type_name("FILE")
        ->check(FILE_NAME);
    run->add_option("--alleles-table", options.allelesTableName, "Write a tab-separated table of the alleles to FILE")
        ->type_name("FILE")
        ->check(FILE_NAME);
    // The options of a VCF input; with a text input each is refused (vcf_run.hpp).
    run->add_option("--populations", options.populationMapPath,
                    "A VCF input's population map: one SAMPLE<TAB>POPULATION line per sample")
        ->type_name("MAP")
        ->check(FILE_NAME);
    CLI::Option* region =
        run->add_option("--region", options.region, "A VCF input: only the records of CHR, CHR:FROM-TO or CHR:POS")
            ->type_name("CHR[:FROM-TO]")
            ->check(NAMED);
    CLI::Option* targets =
        run->add_option("--targets", options.targetsPath,
                        "A VCF input: only the records at the CHR<TAB>POS (or CHR<TAB>FROM<TAB>TO) lines of FILE")
            ->type_name("FILE")
            ->check(FILE_NAME);
    region->excludes(targets);
    run->add_option("--min-maf", options.minMaf,
                    "A VCF input: only sites whose minor allele frequency among the mapped samples is at least X")
        ->type_name("X")
        ->check(CLI::Range(0.0, 0.5));
    run->add_option("--max-missing", options.maxMissing,
                    "A VCF input: only sites whose fraction of mapped samples without a call is at most X")
        ->type_name("X")
        ->check(CLI::Range(0.0, 1.0));
    run->add_flag("--keep-monomorphic", options.keepMonomorphic,
                  "A VCF input: keep the sites with one allele among the mapped samples (left out by default)");
    run->callback([&options, &action] { action = [&options] { return runFromCommandLine(options); }; });
}

} // namespace zelvora
