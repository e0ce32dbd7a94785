/*
 * Gives the overall theta's standard error and interval by a block jackknife over the sites. The
 * per-site components that the site pass left in tables.summaries are read twice, once into blocks
 * and once into plain sums, so that pass must have run first.
 */
#include "fstats/overall_jackknife.hpp"

#include <cmath>

#include "fstats/fstats.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

RatioBlocks overallThetaBlocks(const RunData& tables, const JackknifeRule& rule) {
    RatioBlocks blocks;
    const SiteSummaries& summaries = tables.summaries;
    for (int s = 1; s <= tables.sites.nSites; ++s) {
        const double a = summaries.thetaA[s], b = summaries.thetaB[s], c = summaries.thetaC[s];
        // One component that is not finite would spoil its whole block's sums.
        if (summaries.varies[s] == 0 || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) continue;
        addSiteToBlocks(rule, blocks, contigNumberOf(tables.sites, s), tables.sites.sitePos[s], a, a + b + c);
    }
    return blocks;
}

void writeOverallJackknife(std::FILE* out, const RunData& tables, const JackknifeRule& rule) {
    const RatioBlocks blocks = overallThetaBlocks(tables, rule);
    // The interval is centred on the overall theta the report gives, summed as the report sums it.
    const SiteSummaries& summaries = tables.summaries;
    // No test of varies is needed here: a site without a polymorphic allele has components of
    // zero, which change no sum.
    double sumA = 0.0, sumB = 0.0, sumC = 0.0;
    for (int s = 1; s <= tables.sites.nSites; ++s) {
        if (!std::isfinite(summaries.thetaA[s]) || !std::isfinite(summaries.thetaB[s]) ||
            !std::isfinite(summaries.thetaC[s]))
            continue;
        sumA += summaries.thetaA[s];
        sumB += summaries.thetaB[s];
        sumC += summaries.thetaC[s];
    }
    const double theta = thetaOfSums(sumA, sumB, sumC);
    // An undefined theta makes the error undefined too, and NaN then carries through both ends of
    // the interval.
    const double se = std::isnan(theta) ? UNDEFINED : blockJackknifeSe(blocks);
    std::fprintf(out, "\nBlock jackknife of the overall theta: SE %.6f, 95%% CI %.6f to %.6f", printable(se),
                 printable(theta - CI95_Z * se), printable(theta + CI95_Z * se));
    // The rule's blockSites selects the unit: above 0, blocks are described by informative sites,
    // otherwise by base pairs.
    if (rule.blockSites > 0)
        std::fprintf(out, " (%d blocks of %d informative site(s))", blockCount(blocks), rule.blockSites);
    else
        std::fprintf(out, " (%d blocks of %lld bp)", blockCount(blocks), static_cast<long long>(rule.blockBp));
}

} // namespace zelvora
