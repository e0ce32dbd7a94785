/*
 * Compares the populations' shares of missing genotypes and words a warning when they differ
 * strongly. Missing counts are derived from sample sizes and scored totals, then feed both the
 * search for the extreme fractions and a chi-square test. The two outputs, console and report,
 * share one text and stay silent unless the balance is strong.
 */
#include "fstats/missing_balance.hpp"

#include <cmath>

#include "base/console.hpp"
#include "numeric/chi_square.hpp"

namespace zelvora {

namespace {

// Pearson's chi-square of the 2 x nPop table (missing, scored) by population.
void chiSquareOf(const std::vector<double>& missing, const std::vector<double>& total, MissingBalance& balance) {
    double allMissing = 0, all = 0;
    int nonEmpty = 0;
    for (std::size_t p = 1; p < total.size(); ++p) {
        allMissing += missing[p];
        all += total[p];
        // The comparison adds 1 for a population with genotypes, so an empty one costs no degree
        // of freedom.
        nonEmpty += total[p] > 0;
    }
    balance.df = nonEmpty - 1;
    // Leaves chiSquare at 0 and pValue at 1. With nothing missing or everything missing, an
    // expected count below would be zero and the division undefined.
    if (balance.df < 1 || allMissing <= 0 || allMissing >= all) return;
    const double share = allMissing / all;
    double chi = 0;
    for (std::size_t p = 1; p < total.size(); ++p) {
        if (total[p] <= 0) continue;
        const double expectedMissing = total[p] * share, expectedScored = total[p] - expectedMissing;
        const double scored = total[p] - missing[p];
        chi += (missing[p] - expectedMissing) * (missing[p] - expectedMissing) / expectedMissing +
               (scored - expectedScored) * (scored - expectedScored) / expectedScored;
    }
    balance.chiSquare = chi;
    // Both arguments are halved, as the incomplete gamma form of the tail takes them: df 2 and chi
    // 10 go in as 1 and 5.
    balance.pValue = chiSquareTail(0.5 * balance.df, 0.5 * chi);
}

} // namespace

MissingBalance missingBalanceOf(const PopulationList& populations, const std::vector<std::int64_t>& scoredByPopulation,
                                int nSites) {
    MissingBalance balance;
    const int nPop = populations.nPop;
    // Slot 0 is unused, so nPop populations need nPop + 1 entries; a shorter vector gives the
    // default balance, which is not strong.
    if (nSites <= 0 || static_cast<int>(scoredByPopulation.size()) <= nPop) return balance;
    std::vector<double> missing(static_cast<std::size_t>(nPop) + 1, 0.0), total(missing);
    for (int p = 1; p <= nPop; ++p) {
        // The cast comes before the product, so that individuals times sites cannot overflow an
        // int.
        total[p] = static_cast<double>(populations.sampleSize[p]) * nSites;
        missing[p] = total[p] - static_cast<double>(scoredByPopulation[static_cast<std::size_t>(p)]);
        if (total[p] <= 0) continue;
        const double fraction = missing[p] / total[p];
        // Index 0 means no population taken yet. The strict comparison keeps the first population
        // on a tie.
        if (balance.lowest == 0 || fraction < balance.lowestFraction) {
            balance.lowest = p;
            balance.lowestFraction = fraction;
        }
        if (balance.highest == 0 || fraction > balance.highestFraction) {
            balance.highest = p;
            balance.highestFraction = fraction;
        }
    }
    chiSquareOf(missing, total, balance);
    // Fractions of 0.02 and 0.13 differ by 0.11 and pass the spread threshold; the warning still
    // needs the small p-value.
    balance.strong = balance.df >= 1 && balance.highestFraction - balance.lowestFraction >= MISSING_SPREAD_STRONG &&
                     balance.pValue < MISSING_P_STRONG;
    return balance;
}

std::string missingBalanceWarning(const MissingBalance& balance, const PopulationList& populations) {
    char text[2048];
    // The size limit cuts off an overlong text, names included, and still ends it with a null.
    std::snprintf(text, sizeof text,
                  "the share of missing genotypes differs strongly between populations, from %.1f %% (%s) to "
                  "%.1f %% (%s), chi-square %.1f with %d df: the permutation test takes individuals as "
                  "exchangeable, which such missingness breaks",
                  100 * balance.lowestFraction, populations.popName[balance.lowest].data(), 100 * balance.highestFraction,
                  populations.popName[balance.highest].data(), balance.chiSquare, balance.df);
    return text;
}

void warnOfMissingBalance(const RunData& tables) {
    if (inDialogue()) return;
    const MissingBalance balance =
        missingBalanceOf(tables.populations, tables.summaries.scoredByPopulation, tables.sites.nSites);
    if (balance.strong) consoleMessage("warning: %s", missingBalanceWarning(balance, tables.populations).c_str());
}

void writeMissingBalanceLine(std::FILE* out, const MissingBalance& balance, const PopulationList& populations) {
    if (!balance.strong) return;
    std::fprintf(out, "\nWarning: %s.", missingBalanceWarning(balance, populations).c_str());
}

} // namespace zelvora
