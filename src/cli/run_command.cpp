/*
 * Declares the `run` subcommand and turns its command line into a filled RunOptions and an action
 * to carry out later. Each helper declares one group of options, with validators that check a
 * value alone and needs/excludes links that check pairs of options. What depends on several values
 * at once waits for checkReportOrPart, called from the subcommand's callback. The options are
 * bound by reference, so the RunOptions and the action must outlive both the parsing and the run.
 */
#include "cli/run_command.hpp"

#include <CLI/CLI.hpp>

#include <climits>

#include "cli/number_options.hpp"
#include "cli/option_checks.hpp"
#include "cli/outlier_command.hpp"
#include "scatter/part_block.hpp"
#include "windows/window_layout.hpp"

namespace zelvora {

namespace {

// An empty region or targets name would silently read every record.
const CLI::Validator NAMED(
    [](const std::string& value) { return value.empty() ? std::string("an empty value") : std::string(); }, "");

// "K/N": a part of a split run.
const CLI::Validator PART_OF_N(
    [](const std::string& text) {
        // The numbers are dropped here, as a validator only accepts or refuses the text;
        // checkReportOrPart parses it again to keep them.
        int k = 0, n = 0;
        return parsePartOfN(text, k, n) ? std::string()
                                         : std::string("K/N expected, with 1 <= K <= N <= ") + std::to_string(PARTS_MAX);
    },
    "");

// What the parser cannot check by itself: a whole run needs its report, a part writes none; a
// whole run's windows go to their table, a part's to its partial.
void checkReportOrPart(RunOptions& options, const CLI::Option& report) {
    // PART_OF_N has already accepted the text, so the result is not looked at. "3/8" fills part 3
    // of nParts 8; without --part both fields stay as they were.
    if (!options.partOfN.empty()) parsePartOfN(options.partOfN, options.part, options.nParts);
    // Tables alone need no report.
    const bool tableAsked = !options.sitesTableName.empty() || !options.allelesTableName.empty() ||
                            !options.windowsTableName.empty() || !options.pairsTableName.empty() ||
                            outliersAsked(options.outliers);
    // REPORT is declared without required(), so its absence is refused here, where the tables
    // asked for and the part are known.
    if (!isPart(options) && report.count() == 0 && !tableAsked) throw CLI::RequiredError("REPORT");
    if (isPart(options) && report.count() > 0)
        throw CLI::ValidationError("A part writes its partial, not a report: the report comes from zelvora gather");
    // A rule and a BED file both count as asking for windows. From here on the checks run both
    // ways: windows need somewhere to go, and the settings of windows need windows.
    const bool windowsAsked = !options.windows.empty() || !options.regionsPath.empty();
    // The message names the option the user gave: with an empty rule it can only have been
    // --regions.
    if (!isPart(options) && windowsAsked && options.windowsTableName.empty())
        throw CLI::ValidationError(options.windows.empty() ? "--regions requires --windows-table"
                                                           : "--windows requires --windows-table");
    if (!windowsAsked && !options.windowsTableName.empty())
        throw CLI::ValidationError("--windows-table requires --windows or --regions");
    // A value above 0 is taken as given, the option's own check admitting nothing below 1.
    if (!windowsAsked && options.minSites > 0) throw CLI::ValidationError("--min-sites requires --windows or --regions");
}

// SIZE or SIZE:STEP, refused with its reason as a usage error.
const CLI::Validator WINDOW_RULE = parsedBy([](const std::string& text, std::string& reason) {
    // The rule parsed here is thrown away: options.windows keeps the text, and only the verdict
    // and its reason matter to the parser.
    WindowRule rule;
    return parseWindowRule(text, rule, reason);
});

// The standard errors' blocks: of informative sites or of bp, one or the other.
void addJackknifeOptions(CLI::App& run, RunOptions& options) {
    // The upper bound keeps a block's count of sites within 32 signed bits; the block length in bp
    // has a limit of its own.
    CLI::Option* sites =
        run.add_option("--jackknife-block", options.jackknifeBlock,
                       "Block-jackknife standard errors of theta and Hudson's Fst, in blocks of K informative sites")
            ->type_name("K")
            ->check(wholeNumberIn(1, INT32_MAX));
    CLI::Option* bp = run.add_option("--jackknife-block-bp", options.jackknifeBlockBp,
                                     "The same in blocks of L bp (position units), never across a contig")
                          ->type_name("L")
                          ->check(wholeNumberIn(1, WINDOW_LENGTH_MAX));
    // In CLI11 an exclusion holds in both directions, so one call refuses the pair whichever
    // option comes first.
    sites->excludes(bp);
}

// Isolation by distance over the pairs' theta: the pairs table is where they are.
void addDistanceOptions(CLI::App& run, RunOptions& options, CLI::Option* pairsTable) {
    CLI::Option* distances =
        run.add_option("--distances", options.distancesPath,
                       "Test isolation by distance (Mantel) against the populations' distances or coordinates in FILE")
            ->type_name("FILE");
    // Needs runs one way: --pairs-table may be given without --distances, but not the reverse.
    distances->needs(pairsTable);
    // The needs form a chain: --ibd-log asks for --distances, which in turn asks for
    // --pairs-table.
    run.add_flag("--ibd-log", options.ibdLog, "With --distances: against the log of the distance")->needs(distances);
    run.add_flag("--hudson", options.hudson,
                 "Hudson's Fst of every site and window (sites and windows tables) and of the whole run (report), "
                 "the pairs' mean numerator over their mean denominator");
}

// The permutation test and its settings.
void addTestOptions(CLI::App& run, RunOptions& options) {
    run.add_flag("--permutation", options.permutation, "Run the permutation test (10000 shuffles)");
    run.add_flag("-q,--quiet", options.quiet, "Show no progress of the permutation test");
    // The bound of 1000000000 still fits a signed 32-bit integer.
    run.add_option("--shuffles", options.settings.shuffles, "Shuffles of the permutation test (default 10000)")
        ->type_name("N")
        ->check(wholeNumberIn(1, 1000000000));
    // Negative seeds are ordinary values here, so the whole range of int is accepted and no number
    // is kept back to mean "not given".
    run.add_option("--seed", options.settings.seed, "Seed of the shuffles' random stream (default -2, the dialogue's)")
        ->type_name("S")
        ->check(wholeNumberIn(INT_MIN, INT_MAX));
    run.add_option("--threads", options.settings.threads, "Threads of the run and its permutation test (default: every CPU available)")
        ->type_name("N")
        ->check(wholeNumberIn(1, 4096));
}

// The options of a VCF input; with a text input each is refused (run/detail/vcf_run.hpp). The
// option of --max-missing, whose being given is kept apart from its value.
CLI::Option* addVcfInputOptions(CLI::App& run, RunOptions& options) {
    // Not marked as required: at this point the parser does not know whether INPUT is a VCF or a
    // text file.
    run.add_option("--populations", options.populationMapPath,
                   "A VCF input's population map: one SAMPLE<TAB>POPULATION line per sample")
        ->type_name("MAP")
        ->check(fileName());
    CLI::Option* region =
        run.add_option("--region", options.region, "A VCF input: only the records of CHR, CHR:FROM-TO or CHR:POS")
            ->type_name("CHR[:FROM-TO]")
            ->check(NAMED);
    CLI::Option* targets = addFileOption(run, "--targets", options.targetsPath,
                                         "A VCF input: only the records at the CHR<TAB>POS (or CHR<TAB>FROM<TAB>TO) lines of FILE");
    // The records are chosen by a region or by a list of targets, not by both at once.
    region->excludes(targets);
    // A minor allele is the rarer of two, so its frequency cannot pass one half.
    run.add_option("--min-maf", options.minMaf,
                   "A VCF input: only sites whose minor allele frequency among the mapped samples is at least X "
                   "(0 to 0.5)")
        ->type_name("X")
        ->check(numberIn(0.0, 0.5, "0 to 0.5"));
    CLI::Option* maxMissing = run.add_option("--max-missing", options.maxMissing,
                                             "A VCF input: only sites whose fraction of mapped samples without a call is at most X (0 to 1)")
                                  ->type_name("X")
                                  ->check(numberIn(0.0, 1.0, "0 to 1"));
    run.add_flag("--keep-monomorphic", options.keepMonomorphic,
                 "A VCF input: keep the sites with one allele among the mapped samples (left out by default)");
    // Handed back so that the callback can ask the parser whether the option was typed, which the
    // number alone cannot tell.
    return maxMissing;
}

// The windows, of a rule or of a BED file's intervals; the option of their table.
CLI::Option* addWindowOptions(CLI::App& run, RunOptions& options) {
    // For example 10000:5000 asks for windows of 10000 units every 5000, each overlapping the next
    // by half, while snps:50 asks for runs of 50 sites side by side.
    CLI::Option* windows =
        run.add_option("--windows", options.windows,
                       "Sliding windows of SIZE position units (bp for a VCF) every STEP (default SIZE), or of K "
                       "sites every STEP sites (snps:K[:STEP]), each with its theta, Fst(w) and, with --permutation, "
                       "p-values")
            ->type_name("SIZE[:STEP]|snps:K[:STEP]")
            ->check(WINDOW_RULE);
    CLI::Option* regions = run.add_option("--regions", options.regionsPath,
                                          "One window per interval of a BED file (chrom, start, end, name), in its order")
                               ->type_name("FILE.bed")
                               ->check(fileName());
    // A run has one source of windows, so the single windows table never mixes the rows of a rule
    // with those of a BED file.
    regions->excludes(windows);
    run.add_option("--min-sites", options.minSites,
                   "Windows with fewer than K sites get NA values and no p-values (their rows kept)")
        ->type_name("K")
        ->check(wholeNumberIn(1, INT32_MAX));
    // The table's option is returned because addPartOptions must exclude it.
    return addFileOption(run, "--windows-table", options.windowsTableName, "Write the tab-separated table of the windows to FILE");
}

// A run split over jobs: each part its block of sites with every shuffle, then zelvora gather. A
// part writes no table of its own: `tables` are refused beside it.
void addPartOptions(CLI::App& run, RunOptions& options, std::initializer_list<CLI::Option*> tables) {
    CLI::Option* part =
        run.add_option("--part", options.partOfN, "Compute only part K of N of the sites, with every shuffle (for zelvora gather)")
            ->type_name("K/N")
            ->check(PART_OF_N);
    CLI::Option* partial =
        addFileOption(run, "--partial", options.partialName, "With --part: the file the part's partial result goes to");
    CLI::Option* pairs =
        run.add_flag("--pairs", options.pairs,
                     "With --part: compute the part's share of the pairs of populations (for zelvora gather --pairs-table)");
    // Has to come before the get_option call below: CLI11 throws OptionNotFound for a name that is
    // not yet declared.
    addOutlierOptions(run, options.outliers);
    part->excludes(run.get_option("--outliers-table"));
    // Needs is one-way in CLI11, so both calls are necessary: this one refuses a part with nowhere
    // to put its result, the next a partial file without a part.
    part->needs(partial);
    partial->needs(part);
    // One way only: a part may be computed without its share of the pairs.
    pairs->needs(part);
    // An empty list is allowed and excludes nothing; a table option added to `run` later has to be
    // put in the caller's list to be refused beside --part.
    for (CLI::Option* table : tables) part->excludes(table);
}

} // namespace

// A new option of `run` is a member of RunOptions and one declaration in the group it belongs to.
void addRunCommand(CLI::App& app, RunOptions& options, CommandAction& action) {
    CLI::App* run = app.add_subcommand("run", "Analyse INPUT and write the report to REPORT");
    run->add_option("INPUT", options.inputName, "The input file of genotypes, or a VCF or BCF with --populations")->required()->type_name("");
    // Kept as a pointer, since checkReportOrPart asks whether the argument was given by its count
    // and not by its name being empty.
    CLI::Option* report =
        run->add_option("REPORT", options.reportName, "The report file (an existing one is replaced; - for standard output); may be left out when a table is asked for; none with --part")
            ->type_name("");
    addTestOptions(*run, options);
    CLI::Option* sitesTable =
        addFileOption(*run, "--sites-table", options.sitesTableName, "Write a tab-separated table of the sites to FILE");
    CLI::Option* allelesTable =
        addFileOption(*run, "--alleles-table", options.allelesTableName, "Write a tab-separated table of the alleles to FILE");
    CLI::Option* pairsTable = addFileOption(*run, "--pairs-table", options.pairsTableName,
                                            "Write a tab-separated table of every pair of populations to FILE (theta, Fst(w); "
                                            "with --permutation each pair's own test)");
    CLI::Option* maxMissing = addVcfInputOptions(*run, options);
    CLI::Option* windowsTable = addWindowOptions(*run, options);
    addJackknifeOptions(*run, options);
    // pairsTable has to be declared by now, as --distances is tied to it.
    addDistanceOptions(*run, options, pairsTable);
    // Comes last because it needs the options of all four tables to exist.
    addPartOptions(*run, options, {sitesTable, allelesTable, pairsTable, windowsTable});
    // Runs once `run` has been parsed and its single values checked. The options and the action
    // are captured by reference, the two option pointers by value because they are locals of this
    // function. An error thrown inside leaves through the parser like its own usage errors.
    run->callback([&options, &action, report, maxMissing] {
        checkReportOrPart(options, *report);
        options.maxMissingGiven = maxMissing->count() > 0;
        // Nothing is analysed during parsing: the action is only stored, and reads the options
        // when it is called.
        action = [&options] { return runFromCommandLine(options); };
    });
}

} // namespace zelvora
