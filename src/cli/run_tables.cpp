/*
 * Carries the sites and alleles tables of a run through checking, opening, filling and naming,
 * with RunTableFiles as the state shared by the steps. openRunTables comes first,
 * keepPermutationResults only if the test ran, and writeRunTables last; a run that stops early
 * calls discardRunTables instead. An empty name means the table was not asked for, and such a
 * table is passed over throughout.
 */
#include "cli/run_tables.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/exit_status.hpp"
#include "input/whole_file.hpp"
#include "input/console.hpp"
#include "permutation/permutation_loop.hpp"
#include "tables/alleles_table.hpp"
#include "tables/sites_table.hpp"

namespace zelvora {

namespace {

bool asked(const WholeFile& table) { return !table.name.empty(); }

// What a table's name must not be; null when it is free.
const char* clashOf(const RunTableFiles& files, const WholeFile& table, const char* inName, const char* outName) {
    if (sameFile(table.name, inName)) return "The file %s is the input file: it is left untouched";
    if (sameFile(table.name, outName)) return "The file %s is the report: no table is written over it";
    // Tested for the alleles table alone, so a name used twice is reported once.
    if (&table == &files.alleles && asked(files.sites) && sameFile(table.name, files.sites.name))
        return "The file %s is named for both tables";
    return nullptr;
}

} // namespace

int openRunTables(RunTableFiles& files, const RunOptions& given, const char* inName, const char* outName) {
    // Lets go of anything left from an earlier use before the fields are overwritten.
    discardRunTables(files);
    files.sites = WholeFile{};
    files.sites.name = given.sitesTableName;
    files.alleles = WholeFile{};
    files.alleles.name = given.allelesTableName;
    files.permutationRan = false;
    WholeFile* const tables[] = {&files.sites, &files.alleles};
    // Both names are checked before either file is made, so a clash returns with nothing to
    // remove.
    for (const WholeFile* table : tables) {
        if (!asked(*table)) continue;
        if (const char* clash = clashOf(files, *table, inName, outName)) {
            consoleMessage(clash, table->name.c_str());
            return EXIT_FILE_NOT_OPENED;
        }
    }
    for (WholeFile* table : tables) {
        if (!asked(*table) || openWholeFile(*table)) continue;
        // Saved at once, since the console call may change errno.
        const int error = errno;
        consoleMessage("The file %s could not be created", table->name.c_str());
        consoleMessage("Reason: %s", std::strerror(error));
        discardRunTables(files);
        return EXIT_FILE_NOT_OPENED;
    }
    return EXIT_COMPLETED;
}

void keepPermutationResults(RunTableFiles& files, const PermutationSummary& summary) {
    files.permutationRan = true;
    // The summary is kept only for the sites table, its one user here.
    if (asked(files.sites)) files.summary = summary;
}

bool allelesTableAsked(const RunTableFiles& files) { return asked(files.alleles); }

bool writeRunTables(RunTableFiles& files, const RunTables& run, const SiteSource& source, int threads) {
    // Both start as true so that a table not asked for does not hold back the other.
    bool sitesWritten = true;
    bool allelesWritten = true;
    if (files.sites.file != nullptr) {
        // Null tells the collector that no permutation test ran.
        collectSitesTable(run, files.permutationRan ? &files.summary : nullptr, files.sitesValues);
        // The flush brings out a full disk now, while neither table has its final name.
        sitesWritten = writeSitesTable(files.sites.file, files.sitesValues, threads) && std::fflush(files.sites.file) == 0;
    }
    if (files.alleles.file != nullptr) {
        allelesWritten = writeAllelesTableOfRun(files.alleles.file, run, source, threads) && std::fflush(files.alleles.file) == 0;
    }
    // Neither replaces its file unless both were written in full and have their temporary names:
    // a new sites table beside an old alleles table would be two runs' results. What is left to
    // fail after that is a rename in a folder that holds the file to rename.
    if (sitesWritten && allelesWritten) {
        if (files.sites.file != nullptr) sitesWritten = finishWholeFile(files.sites, true);
        if (files.alleles.file != nullptr) allelesWritten = finishWholeFile(files.alleles, true);
    }
    if (sitesWritten && allelesWritten) {
        if (asked(files.sites)) sitesWritten = nameWholeFile(files.sites);
        // If the sites table could not be named, the alleles table is not named either.
        if (asked(files.alleles) && sitesWritten) allelesWritten = nameWholeFile(files.alleles);
    }
    if (!sitesWritten) consoleMessage("The file %s could not be written in full", files.sites.name.c_str());
    if (!allelesWritten) consoleMessage("The file %s could not be written in full", files.alleles.name.c_str());
    // Runs after success as well as failure.
    discardRunTables(files);
    return sitesWritten && allelesWritten;
}

void discardRunTables(RunTableFiles& files) {
    discardWholeFile(files.sites);
    discardWholeFile(files.alleles);
}

} // namespace zelvora
