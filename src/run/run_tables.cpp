/*
 * Carries a run's sites, alleles and windows tables from their names to their written text, with
 * the state between steps kept in one RunTableFiles. The windows must be laid out and the tables
 * opened before values are observed; Hudson's sums come before the windows that use them, and the
 * permutation test is attached to windows already observed. Writing comes last and hands each open
 * table to a FileCommit. A table with an empty name was not asked for. The steps that can refuse
 * print their own message and return an exit status.
 */
#include "run/run_tables.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "run/compressed_table.hpp"
#include "base/exit_status.hpp"
#include "fstats/overall_jackknife.hpp"
#include "base/file_commit.hpp"
#include "base/whole_file.hpp"
#include "base/console.hpp"
#include "permutation/permutation_loop.hpp"
#include "numeric/undefined_value.hpp"
#include "windows/window_hudson.hpp"
#include "windows/window_jackknife.hpp"
#include "tables/alleles_table.hpp"
#include "tables/sites_table.hpp"
#include "windows/region_windows.hpp"
#include "windows/windows_table.hpp"

namespace zelvora {

namespace {

bool asked(const WholeFile& table) { return !table.name.empty(); }

// What a table's name must not be; null when it is free.
const char* clashOf(const RunTableFiles& files, const WholeFile& table, const char* inName, const char* outName) {
    if (sameFile(table.name, inName)) return "The file %s is the input file: it is left untouched";
    if (sameFile(table.name, outName)) return "The file %s is the report: no table is written over it";
    // Each pair of tables is compared once, from the later of the two: alleles against sites here,
    // windows against both below. The text returned is a format, whose %s the caller fills with
    // the table's name.
    if (&table == &files.alleles && asked(files.sites) && sameFile(table.name, files.sites.name))
        return "The file %s is named for both tables";
    if (&table == &files.windows)
        for (const WholeFile* other : {&files.sites, &files.alleles})
            if (asked(*other) && sameFile(table.name, other->name)) return "The file %s is named for two tables";
    return nullptr;
}

} // namespace

bool compressedSpecialFile(const std::string& name) {
    // Asked before the table is opened: opening a FIFO for writing waits for a reader, so a
    // refusal after the open could hang the run at its end instead of being said.
    struct stat info {};
    // A name that stat cannot find passes, since the table may not exist yet; a directory passes
    // too and is left to the open.
    if (!compressedTableName(name) || stat(name.c_str(), &info) != 0 || S_ISREG(info.st_mode) ||
        S_ISDIR(info.st_mode))
        return false;
    consoleMessage("The file %s is not a regular file: a .gz table is written to a file, with its index beside it",
                   name.c_str());
    return true;
}

bool compressedStream(const WholeFile& table) {
    // Goes by the stream flag of a table already opened, where compressedSpecialFile has only the
    // name to go by.
    if (!table.stream || !compressedTableName(table.name)) return false;
    consoleMessage("The file %s is not a regular file: a .gz table is written to a file, with its index beside it",
                   table.name.c_str());
    return true;
}

int readRunRegions(RunTableFiles& files, const RunOptions& given) {
    if (given.regionsPath.empty()) return EXIT_COMPLETED;
    // A BED file that cannot be opened is a file not found, as an input or a map is, not a
    // malformed one: status 1 and the system's reason.
    if (std::FILE* probe = std::fopen(given.regionsPath.c_str(), "r")) {
        std::fclose(probe);
    } else {
        // Kept before the first message, which may itself change errno.
        const int error = errno;
        consoleMessage("The file %s could not be opened", given.regionsPath.c_str());
        consoleMessage("Reason: %s", std::strerror(error));
        return EXIT_FILE_NOT_OPENED;
    }
    std::string fault;
    if (readBedFile(given.regionsPath, files.regions, fault)) return EXIT_COMPLETED;
    consoleMessage("%s", fault.c_str());
    return EXIT_BAD_INPUT;
}

int layOutRunRegions(RunTableFiles& files, const std::string& path, const SiteList& sites) {
    std::string fault, missingNames;
    int missing = 0;
    if (!layOutRegionWindows(sites, files.regions, files.windowLayout, missing, missingNames, fault)) {
        consoleMessage("%s", fault.c_str());
        return EXIT_BAD_INPUT;
    }
    // Intervals on absent contigs are only told, not refused: the layout stands and the run goes
    // on.
    if (missing > 0)
        consoleMessage("%d of the %d intervals of %s lie on contigs the data lack (%s%s): their rows hold no site", missing,
                       files.regions.count(), path.c_str(), missingNames.c_str(), missing > 3 ? ", ..." : "");
    return EXIT_COMPLETED;
}

int openRunTables(RunTableFiles& files, const RunOptions& given, const char* inName, const char* outName) {
    // Earlier tables are discarded before their records are reset, since a fresh WholeFile would
    // leave discardWholeFile nothing to work on.
    discardRunTables(files);
    files.sites = WholeFile{};
    files.sites.name = given.sitesTableName;
    files.alleles = WholeFile{};
    files.alleles.name = given.allelesTableName;
    files.windows = WholeFile{};
    files.windows.name = given.windowsTableName;
    files.permutationRan = false;
    files.jackknife = jackknifeRuleOf(given);
    files.hudsonAsked = given.hudson;
    files.hudson = HudsonSites{};
    WholeFile* const tables[] = {&files.sites, &files.alleles, &files.windows};
    // Names are checked in two full passes before the first open, so a clash or a special file
    // found there is refused with no table created.
    for (const WholeFile* table : tables) {
        if (!asked(*table)) continue;
        if (const char* clash = clashOf(files, *table, inName, outName)) {
            consoleMessage(clash, table->name.c_str());
            return EXIT_FILE_NOT_OPENED;
        }
    }
    for (const WholeFile* table : tables)
        if (asked(*table) && compressedSpecialFile(table->name)) return EXIT_USAGE;
    for (WholeFile* table : tables) {
        if (asked(*table) && openWholeFile(*table)) {
            // An opened table can still be refused here; the tables opened before it are discarded
            // with it.
            if (compressedStream(*table)) {
                discardRunTables(files);
                return EXIT_USAGE;
            }
            continue;
        }
        if (!asked(*table)) continue;
        // Read straight after the failed open, before the messages and the discards can change
        // errno.
        const int error = errno;
        consoleMessage("The file %s could not be created", table->name.c_str());
        consoleMessage("Reason: %s", std::strerror(error));
        discardRunTables(files);
        return EXIT_FILE_NOT_OPENED;
    }
    return EXIT_COMPLETED;
}

int layOutRunWindows(RunTableFiles& files, const RunOptions& given, const SiteList& sites) {
    if (!windowsAsked(given)) return EXIT_COMPLETED;
    files.minSites = given.minSites;
    std::string fault;
    // Intervals win over a rule when both are given; the rule is then not even parsed.
    if (!given.regionsPath.empty()) return layOutRunRegions(files, given.regionsPath, sites);
    WindowRule rule;
    // The layout is tried only when the rule parses, so fault holds the text of whichever step
    // failed.
    if (!parseWindowRule(given.windows, rule, fault) || !layOutWindows(sites, rule, files.windowLayout, fault)) {
        consoleMessage("%s", fault.c_str());
        return EXIT_BAD_INPUT;
    }
    return EXIT_COMPLETED;
}

void observeRunWindows(RunTableFiles& files, const RunTables& run) {
    if (!asked(files.windows)) return;
    // The windows are made of the sites table's own values, so that they add up from its columns.
    collectSitesTable(run, nullptr, files.sitesValues);
    // The null summary above collects the sites without permutation results. The jackknife and
    // Hudson steps below work on the same windowValues, so they follow observeWindows;
    // files.hudson must already be filled by addRunHudson.
    observeWindows(files.windowLayout, files.sitesValues, files.windowValues, files.minSites);
    if (jackknifeAsked(files.jackknife))
        jackknifeWindows(files.windowLayout, files.sitesValues, files.jackknife, files.windowValues);
    if (files.hudsonAsked) hudsonWindows(files.windowLayout, files.hudson.num, files.hudson.den, files.windowValues);
}

void addRunHudson(RunTableFiles& files, const RunTables& run, const SiteSource& source, int threads, std::FILE* report) {
    if (!files.hudsonAsked) return;
    hudsonOverSites(run, source, threads, files.hudson);
    const double value = hudsonOverall(files.hudson);
    // No newline ends this text, so that the standard error, when asked for, continues the same
    // line.
    std::fprintf(report, "\nHudson's Fst over all sites (the pairs' mean numerator over their mean denominator): %.6f",
                 printable(value));
    if (!jackknifeAsked(files.jackknife)) return;
    // Its standard error from the same blocks as the overall theta's, its informative sites those
    // with a denominator.
    RatioBlocks blocks;
    // Sites are numbered from 1, so 100 sites are indices 1 to 100. One with a zero denominator is
    // skipped and does not count towards filling a block.
    for (int s = 1; s <= run.sites.nSites; ++s)
        if (files.hudson.den[static_cast<std::size_t>(s)] > 0)
            addSiteToBlocks(files.jackknife, blocks, contigNumberOf(run.sites, s), run.sites.sitePos[s],
                            files.hudson.num[static_cast<std::size_t>(s)], files.hudson.den[static_cast<std::size_t>(s)]);
    // An overall value that is not a number gets an undefined error, whatever the blocks hold.
    const double se = std::isnan(value) ? UNDEFINED : blockJackknifeSe(blocks);
    std::fprintf(report, ", SE %.6f (%d blocks)", printable(se), blockCount(blocks));
}

void observePartWindows(RunTableFiles& files, const RunTables& run) {
    // Goes by the layout, not by a table's name. A size of 0 means no rule was laid out, except
    // for BED intervals, which are told by their kind.
    if (files.windowLayout.rule.size == 0 && files.windowLayout.rule.kind != WindowKind::Regions) return;
    // The part's silent pass has left the sites' components in run.summaries.
    collectSitesTable(run, nullptr, files.sitesValues);
    observeWindows(files.windowLayout, files.sitesValues, files.windowValues, files.minSites);
}

void attachRunWindows(RunTableFiles& files, PermutationOptions& options) {
    // Cleared first, so that an attachment from an earlier call is not finished or written by
    // mistake. The values handed over below must already have been observed.
    files.windowTestAttached = false;
    if (!asked(files.windows)) return;
    attachChainedTest(files.windowLayout, files.windowValues, options, files.windowTest);
    files.windowTestAttached = true;
}

void keepPermutationResults(RunTableFiles& files, const PermutationSummary& summary) {
    files.permutationRan = true;
    // The summary is kept only for the sites table, its one reader in writeRunTables; the windows
    // have their own in windowTest.
    if (asked(files.sites)) files.summary = summary;
    if (files.windowTestAttached) finishChainedTest(files.windowTest, files.windowValues, true);
}

bool allelesTableAsked(const RunTableFiles& files) { return asked(files.alleles); }

void writeRunTables(RunTableFiles& files, const RunTables& run, const SiteSource& source, int threads,
                   FileCommit& commit) {
    // A ".gz" table is compressed and indexed once every file is complete, before any is named;
    // a windows table of BED intervals counts its starts from 0.
    if (files.sites.file != nullptr) {
        // Collected afresh, because the values gathered for the windows had no permutation
        // results. files.summary is passed only when the test ran, as it is not filled otherwise.
        collectSitesTable(run, files.permutationRan ? &files.summary : nullptr, files.sitesValues);
        files.sitesValues.hudsonNum = files.hudson.num;
        files.sitesValues.hudsonDen = files.hudson.den;
        addTableToCommit(commit, files.sites, writeSitesTable(files.sites.file, files.sitesValues, threads), false, threads);
    }
    if (files.alleles.file != nullptr)
        addTableToCommit(commit, files.alleles, writeAllelesTableOfRun(files.alleles.file, run, source, threads), false,
                         threads);
    if (files.windows.file != nullptr) {
        // Null unless the test ran with the windows attached, so the table is otherwise written
        // without a test summary.
        const PermutationSummary* tested = files.permutationRan && files.windowTestAttached ? &files.windowTest.summary : nullptr;
        addTableToCommit(commit, files.windows,
                         writeWindowsTable(files.windows.file, files.windowLayout, run.sites.contigs, files.windowValues, tested),
                         files.windowLayout.rule.kind == WindowKind::Regions, threads);
    }
}

// Goes over all three tables whether opened or not: when the second open fails, the third has not
// been tried.
void discardRunTables(RunTableFiles& files) {
    discardWholeFile(files.sites);
    discardWholeFile(files.alleles);
    discardWholeFile(files.windows);
}

} // namespace zelvora
