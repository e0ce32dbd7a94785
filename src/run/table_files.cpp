#include "run/detail/table_files.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "run/detail/compressed_table.hpp"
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
const char* clashOf(const TableFiles& files, const WholeFile& table, const char* inName, const char* outName) {
    if (sameFile(table.name, inName)) return "The file %s is the input file: it is left untouched";
    if (sameFile(table.name, outName)) return "The file %s is the report: no table is written over it";
    if (&table == &files.alleles && asked(files.sites) && sameFile(table.name, files.sites.name))
        return "The file %s is named for both tables";
    if (&table == &files.windows)
        for (const WholeFile* other : {&files.sites, &files.alleles})
            if (asked(*other) && sameFile(table.name, other->name)) return "The file %s is named for two tables";
    return nullptr;
}

} // namespace

namespace {

// A ".gz" table is compressed and indexed beside its file: a device, a pipe or an open descriptor
// will not do.
Failure notARegularFile(const std::string& name) {
    return failureOf(EXIT_USAGE, "The file %s is not a regular file: a .gz table is written to a file, with its index beside it",
                     name.c_str());
}

// Asked before the table is opened: opening a FIFO for writing waits for a reader, so a refusal
// after the open could hang the run at its end instead of being said.
bool compressedSpecialFile(const std::string& name) {
    struct stat info {};
    return compressedTableName(name) && stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
           !S_ISDIR(info.st_mode);
}

} // namespace

Failure openTableFile(WholeFile& table) {
    if (compressedSpecialFile(table.name)) return notARegularFile(table.name);
    if (!openWholeFile(table)) return fileNotMade(table.name, "created", errno);
    if (table.stream && compressedTableName(table.name)) return notARegularFile(table.name);
    return {};
}

Failure openRunTables(TableFiles& files, const TableNames& names, const char* inName, const char* outName) {
    files.sites.name = names.sites;
    files.alleles.name = names.alleles;
    files.windows.name = names.windows;
    WholeFile* const tables[] = {&files.sites, &files.alleles, &files.windows};
    for (const WholeFile* table : tables) {
        if (!asked(*table)) continue;
        if (const char* clash = clashOf(files, *table, inName, outName))
            return failureOf(EXIT_FILE_NOT_OPENED, clash, table->name.c_str());
    }
    // No table is made before every name is known to be one a table may have.
    for (const WholeFile* table : tables)
        if (asked(*table) && compressedSpecialFile(table->name)) return notARegularFile(table->name);
    for (WholeFile* table : tables) {
        const Failure failure = asked(*table) ? openTableFile(*table) : Failure{};
        if (failed(failure)) return failure;
    }
    return {};
}

void addRunHudson(TableFiles& files, const RunData& run, const SiteSource& source, int threads, std::FILE* report) {
    if (!files.hudsonAsked) return;
    hudsonOverSites(run, source, threads, files.hudson);
    const double value = hudsonOverall(files.hudson);
    std::fprintf(report, "\nHudson's Fst over all sites (the pairs' mean numerator over their mean denominator): %.6f",
                 printable(value));
    if (!jackknifeAsked(files.jackknife)) return;
    // Its standard error from the same blocks as the overall theta's, its informative sites those
    // with a denominator.
    RatioBlocks blocks;
    for (int s = 1; s <= run.sites.nSites; ++s)
        if (files.hudson.den[static_cast<std::size_t>(s)] > 0)
            addSiteToBlocks(files.jackknife, blocks, contigNumberOf(run.sites, s), run.sites.sitePos[s],
                            files.hudson.num[static_cast<std::size_t>(s)], files.hudson.den[static_cast<std::size_t>(s)]);
    const double se = std::isnan(value) ? UNDEFINED : blockJackknifeSe(blocks);
    std::fprintf(report, ", SE %.6f (%d blocks)", printable(se), blockCount(blocks));
}

void keepPermutationResults(TableFiles& files, WindowsRun& windows, const PermutationSummary& summary) {
    files.permutationRan = true;
    if (asked(files.sites)) files.summary = summary;
    finishRunWindows(windows);
}

bool allelesTableAsked(const TableFiles& files) { return asked(files.alleles); }

void writeRunTables(TableFiles& files, const WindowsRun& windows, const RunData& run, const SiteSource& source,
                    int threads, FileCommit& commit) {
    // A ".gz" table is compressed and indexed once every file is complete, before any is named;
    // a windows table of BED intervals counts its starts from 0.
    if (files.sites.file != nullptr) {
        SitesTableValues values;
        collectSitesTable(run, files.permutationRan ? &files.summary : nullptr, values);
        values.hudsonNum = files.hudson.num;
        values.hudsonDen = files.hudson.den;
        addTableToCommit(commit, files.sites, writeSitesTable(files.sites.file, values, threads), false, threads);
    }
    if (files.alleles.file != nullptr)
        addTableToCommit(commit, files.alleles, writeAllelesTableOfRun(files.alleles.file, run, source, threads), false,
                         threads);
    if (files.windows.file != nullptr) {
        const PermutationSummary* tested = files.permutationRan && windows.testAttached ? &windows.test.summary : nullptr;
        addTableToCommit(commit, files.windows,
                         writeWindowsTable(files.windows.file, windows.layout, run.sites.contigs, windows.values, tested),
                         windows.layout.rule.kind == WindowKind::Regions, threads);
    }
}

} // namespace zelvora
