#include "cli/import_vcf_command.hpp"

#include <CLI/CLI.hpp>

#include <string>

#include "base/exit_status.hpp"
#include "cli/number_options.hpp"
#include "cli/read_progress.hpp"
#include "base/console.hpp"
#include "plink/bed_input.hpp"

namespace zelvora {

namespace {

// A parsed `import-vcf`: its reading shown as the run's is.
int importFromCommandLine(VcfImportOptions& options) {
    // htslib would only say that it cannot open a PLINK set's .bed; the run reads one.
    if (isBedInput(options.vcfPath)) {
        consoleMessage("The file %s is a PLINK 1 binary genotype file, not a VCF: zelvora run reads it "
                       "straight (zelvora run %s REPORT --populations MAP)",
                       options.vcfPath.c_str(), options.vcfPath.c_str());
        return EXIT_BAD_INPUT;
    }
    ReadDisplay display;
    options.progress = startReadProgress(display, options.vcfPath, false);
    const int status = importVcf(options);
    finishReadProgress(display);
    return status;
}

} // namespace

// A new option of `import-vcf` is a member of VcfImportOptions and one declaration below.
void addImportVcfCommand(CLI::App& app, VcfImportOptions& options, CommandAction& action) {
    CLI::App* command = app.add_subcommand("import-vcf", "Write the genotypes of a VCF or BCF as an input file");
    // An empty region or targets name would silently read the whole file, and an empty output
    // name would fail only once the whole VCF is read.
    const CLI::Validator named([](const std::string& value) { return value.empty() ? "an empty value" : ""; },
                               "", "Named");
    command->add_option("VCF", options.vcfPath, "The VCF, bgzipped VCF or BCF")->required()->type_name("");
    command->add_option("--populations", options.populationMapPath, "One SAMPLE<TAB>POPULATION line per sample")
        ->required()
        ->type_name("MAP");
    command->add_option("-o,--output", options.outputPath, "The input file to write (an existing one is replaced)")
        ->required()
        ->type_name("INPUT")
        ->check(named);
    CLI::Option* region =
        command->add_option("--region", options.region, "Only the records of CHR, CHR:FROM-TO or CHR:POS")
            ->type_name("CHR[:FROM-TO]")
            ->check(named);
    CLI::Option* targets =
        command->add_option("--targets", options.targetsPath, "Only the records at the CHR<TAB>POS (or CHR<TAB>FROM<TAB>TO) lines of FILE")
            ->type_name("FILE")
            ->check(named);
    region->excludes(targets);
    const CLI::Validator oneLine(
        [](const std::string& value) { return isSingleLineTitle(value) ? "" : "the title must be a single line"; },
        "", "OneLine");
    command
        ->add_option_function<std::string>(
            "--title", [&options](const std::string& title) { options.title = title; },
            "The input's title (by default \"VCF, region, N samples\")")
        ->type_name("TEXT")
        ->check(oneLine);
    // The filters of a genome scan, asked for by name: an input keeps every SNP unless told.
    command->add_option("--min-maf", options.filters.minMaf,
                        "Only sites whose minor allele frequency among the mapped samples is at least X (0 to 0.5)")
        ->type_name("X")
        ->check(numberIn(0.0, 0.5, "0 to 0.5"));
    CLI::Option* maxMissing = command->add_option("--max-missing", options.filters.maxMissing,
                        "Only sites whose fraction of mapped samples without a call is at most X (0 to 1)")
        ->type_name("X")
        ->check(numberIn(0.0, 1.0, "0 to 1"));
    command->footer("Exit status: 0 the input file was written, 1 a file could not be opened or created, or the\n"
                    "output is one of the files read, 2 the VCF, the map or the targets cannot be used (or\n"
                    "exceed an input's capacity), 3 the output could not be written in full, 64 the command\n"
                    "line cannot be parsed, 70 an unexpected failure (memory exhausted, say).\n"
                    "A failed import leaves INPUT as it was.");
    command->callback([&options, &action, maxMissing] {
        options.filters.maxMissingGiven = maxMissing->count() > 0;
        action = [&options] { return importFromCommandLine(options); };
    });
}

} // namespace zelvora
