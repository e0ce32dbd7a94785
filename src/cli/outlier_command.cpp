/*
 * Declares the outlier test's options on a command and ties them to the table they serve.
 * Malformed values are refused while CLI11 parses, by validators that either call the outlier
 * parsers or read the number here. Accepted values land in the caller's OutlierOptions, which
 * CLI11 holds by reference, so it has to outlive the parse.
 */
#include "cli/outlier_command.hpp"

#include <cstdlib>
#include <string>

#include "cli/number_options.hpp"
#include "cli/option_checks.hpp"
#include "outliers/fit_sites.hpp"

namespace zelvora {

namespace {

// Only the verdict and the reason count here: the two shares are dropped, and the option's own
// callback parses the text again to store them.
const CLI::Validator OUTLIER_TRIM = parsedBy([](const std::string& text, std::string& reason) {
    double low = 0.0, high = 0.0;
    return parseOutlierTrim(text, low, high, reason);
});

// The rule is parsed only to check it; the option itself keeps the text, in fitRuleText.
const CLI::Validator FIT_SITES = parsedBy([](const std::string& text, std::string& reason) {
    FitSitesRule rule;
    return parseFitSitesRule(text, rule, reason);
});

const CLI::Validator OPEN_UNIT(
    [](const std::string& text) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        const bool number = !text.empty() && end == text.c_str() + text.size();
        // Both ends are refused, so 0 and 1 fail while 0.05 passes; a NaN fails too, since its
        // comparisons are false.
        return number && value > 0.0 && value < 1.0 ? std::string() : std::string("a number between 0 and 1 expected");
    },
    "");

} // namespace

void addOutlierOptions(CLI::App& command, OutlierOptions& options) {
    CLI::Option* table =
        addFileOption(command, "--outliers-table", options.tableName,
                      "Test every site against the genome-wide background of Fst and write the table to FILE");
    CLI::Option* fit = command
                           .add_option("--outlier-fit", options.fitRuleText,
                                       "The sites the background is fitted to: all (default), every:K or sites:FILE")
                           ->type_name("RULE")
                           ->check(FIT_SITES);
    CLI::Option* trim = command
                            .add_option_function<std::string>(
                                "--outlier-trim",
                                [&options](const std::string& text) {
                                    // CLI11 runs the check before this callback, so the text is
                                    // known to parse and the result and reason can be ignored.
                                    std::string reason;
                                    parseOutlierTrim(text, options.trimLow, options.trimHigh, reason);
                                },
                                "Shares of the fit sites' Fst_u left out of the likelihood below and above "
                                "(default 0.05:0.05)")
                            ->type_name("L:R")
                            ->check(OUTLIER_TRIM);
    CLI::Option* minHe =
        command.add_option("--min-he", options.minHe, "Least expected heterozygosity of a tested site (0 to 0.5, default 0.1)")
            ->type_name("X")
            ->check(numberIn(0.0, 0.5, "0 to 0.5"));
    CLI::Option* q = command
                         .add_option("--outlier-q", options.qThreshold,
                                     "The q-value at or below which a site is an outlier (default 0.05)")
                         ->type_name("Q")
                         ->check(OPEN_UNIT);
    // Without the table these four would have no effect, so --min-he 0.2 alone is a usage error.
    for (CLI::Option* option : {fit, trim, minHe, q}) option->needs(table);
}

} // namespace zelvora
