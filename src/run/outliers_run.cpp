/*
 * Fits the genome-wide outlier background, scores the sites against it, and writes the summary and
 * the table of scores. One OutliersRun carries the state from step to step: openOutliers resets
 * it, loads the listed sites and opens the table, and fitOutliers then fills the fit, scores and
 * summary. The writers depend on its fitted flag, so they come last.
 */
#include "run/detail/outliers_run.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "run/detail/compressed_table.hpp"
#include "base/exit_status.hpp"
#include "run/detail/table_files.hpp"
#include "base/console.hpp"

namespace zelvora {

Failure checkFitSitesFile(const OutlierOptions& options) {
    if (!outliersAsked(options)) return {};
    std::string reason;
    FitSitesRule rule;
    if (!parseFitSitesRule(options.fitRuleText, rule, reason) || rule.kind != FitSitesKind::Listed) return {};
    struct stat status {};
    // A directory is looked for first because fopen in "r" mode can succeed on one. No fopen is
    // then tried, so errno would hold no reason and EISDIR is reported instead.
    const bool directory = stat(rule.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    std::FILE* file = directory ? nullptr : std::fopen(rule.path.c_str(), "r");
    if (file != nullptr) {
        std::fclose(file);
        return {};
    }
    return failureOf(EXIT_FILE_NOT_OPENED, "the fit-sites file %s could not be opened: %s", rule.path.c_str(),
                     std::strerror(directory ? EISDIR : errno));
}

Failure openOutliers(OutliersRun& run, const OutlierOptions& options, const char* inName, const char* outName,
                     const std::vector<std::string>& tables) {
    // Reset before the early return, so that a run without outliers keeps nothing from an earlier
    // use.
    run = OutliersRun{};
    if (!outliersAsked(options)) return {};
    std::string reason;
    FitSitesRule rule;
    parseFitSitesRule(options.fitRuleText, rule, reason);
    // The list is read, and every name clash below refused, before openTableFile is reached: a
    // refusal here leaves no table opened.
    if (rule.kind == FitSitesKind::Listed && !readFitSitesFile(rule.path, run.listed, reason))
        return {EXIT_BAD_INPUT, reason};
    run.table.name = options.tableName;
    const char* const name = run.table.name.c_str();
    if (sameFile(run.table.name, inName))
        return failureOf(EXIT_FILE_NOT_OPENED, "The file %s is the input file: it is left untouched", name);
    if (sameFile(run.table.name, outName))
        return failureOf(EXIT_FILE_NOT_OPENED, "The file %s is the report: no table is written over it", name);
    for (const std::string& other : tables)
        if (!other.empty() && sameFile(run.table.name, other))
            return failureOf(EXIT_FILE_NOT_OPENED, "The file %s is named for two tables", name);
    return openTableFile(run.table);
}

bool fitOutliers(OutliersRun& run, const OutlierOptions& options, const RunData& tables, int threads) {
    if (!outliersAsked(options)) return true;
    FitSitesRule rule;
    std::string reason;
    parseFitSitesRule(options.fitRuleText, rule, reason);
    std::vector<std::uint8_t> fitSites;
    // The count of unmatched sites has a meaning only for a listed rule; the summary gets -1 for
    // other kinds.
    const int unmatched = markFitSites(tables.sites, rule, run.listed, fitSites);
    const int nSites = tables.sites.nSites;
    std::vector<std::uint8_t> used;
    if (!fitBackground(tables.summaries, nSites, fitSites, options, threads, run.fit, used, reason)) {
        consoleMessage("%s", reason.c_str());
        // The reason is kept in the run as well as shown, and fitted stays false, so the report
        // gets no outlier section.
        run.refusal = reason;
        return false;
    }
    scoreSites(tables.summaries, nSites, run.fit, used, options, threads, run.scores);
    run.summary = summaryOfRun(tables.summaries, nSites, options, rule.kind == FitSitesKind::Listed ? unmatched : -1);
    run.fitted = true;
    // The same lines on the console, each a message of its own.
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* lines = open_memstream(&text, &length);
    if (lines == nullptr) throw std::bad_alloc();
    writeOutlierSummary(lines, "", run.fit, run.scores, run.summary);
    // Closing the stream flushes it: text and length can be relied on only from here. The buffer
    // is malloc'd, hence the free below, and strtok cuts it up in place, skipping empty lines.
    std::fclose(lines);
    for (char* line = std::strtok(text, "\n"); line != nullptr; line = std::strtok(nullptr, "\n"))
        consoleMessage("%s", line);
    std::free(text);
    return true;
}

void writeOutliersSection(const OutliersRun& run, std::FILE* report) {
    if (!run.fitted) return;
    std::fprintf(report, "\nOutliers against the genome-wide background\n");
    writeOutlierSummary(report, "  ", run.fit, run.scores, run.summary);
}

// Without a fit, the && skips the writing and hands false to the commit as the table's outcome.
void writeOutliers(OutliersRun& run, const RunData& tables, int threads, FileCommit& commit) {
    if (run.table.file == nullptr) return;
    // A ".gz" table is compressed and indexed once complete, as the run's other tables are.
    addTableToCommit(commit, run.table,
                     run.fitted && writeOutliersTable(run.table.file, tables.sites, tables.summaries, run.scores, threads),
                     false, threads);
}

} // namespace zelvora
