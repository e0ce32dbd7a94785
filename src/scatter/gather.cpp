#include "scatter/gather.hpp"

#include <algorithm>
#include <cstring>

#include "input/allele_table.hpp"
#include "input/console.hpp"
#include "numeric/undefined_value.hpp"
#include "permutation/p_values.hpp"
#include "permutation/permutation_test.hpp"
#include "scatter/part_block.hpp"

namespace zelvora {

namespace {

bool sameFrame(const Partial& a, const Partial& b) {
    return a.inputDigest == b.inputDigest && a.nSites == b.nSites && a.title == b.title && a.nLines == b.nLines &&
           a.popName == b.popName && a.sampleSize == b.sampleSize && a.contigName == b.contigName;
}

// Whether a partial is the one its first file says the split is of; says why not.
bool matchesFirst(const Partial& partial, const std::string& name, const Partial& first, const std::string& firstName) {
    if (partial.nParts != first.nParts) {
        consoleMessage("The partial %s is part %d of %d, and %s part %d of %d: they are of two splits", name.c_str(),
                       partial.part, partial.nParts, firstName.c_str(), first.part, first.nParts);
        return false;
    }
    if (!sameFrame(partial, first)) {
        consoleMessage("The partial %s (part %d of %d) is of another input than %s", name.c_str(), partial.part,
                       partial.nParts, firstName.c_str());
        return false;
    }
    if (partial.options != first.options || partial.permutation != first.permutation ||
        partial.nShuffles != first.nShuffles) {
        consoleMessage("The partial %s (part %d of %d) was made with other options than %s: %s, not %s", name.c_str(),
                       partial.part, partial.nParts, firstName.c_str(), partial.options.c_str(), first.options.c_str());
        return false;
    }
    return true;
}

// Its block must be the one its part is given; anything else is a damaged or a forged file.
bool holdsItsBlock(const Partial& partial, const std::string& name) {
    const SiteBlock block = partBlock(partial.part, partial.nParts, partial.nSites);
    if (block.first == partial.firstSite && block.last == partial.lastSite) return true;
    consoleMessage("The partial %s (part %d of %d) holds sites %d to %d, not the part's %d to %d", name.c_str(),
                   partial.part, partial.nParts, partial.firstSite, partial.lastSite, block.first, block.last);
    return false;
}

void sizeSummary(PermutationSummary& summary, int nSites) {
    for (Slots<float, MAX_SITES>* points : {&summary.fst95, &summary.fst99, &summary.theta95, &summary.theta99})
        sizeSlots(*points, nSites);
    for (SiteValues* p : {&summary.fstP, &summary.thetaP, &summary.fstPExperimentwise, &summary.thetaPExperimentwise})
        sizeSlots(*p, nSites);
}

double siteP(int atLeast, int nShuffles) { return atLeast < 0 ? UNDEFINED : permutationP(atLeast, nShuffles); }

// A shuffle's maxima over the blocks in site order, taken as the run takes its maximum over the
// sites: a later value replaces it only when greater, so a tie keeps the first (-0 before +0).
void mergeMaxima(std::vector<float>& merged, const std::vector<float>& block) {
    for (std::size_t n = 1; n < merged.size(); ++n)
        if (merged[n] < block[n]) merged[n] = block[n];
}

void copyFrame(const Partial& first, RunTables& tables) {
    SiteList& sites = tables.sites;
    sites.title.fill('\0');
    std::memcpy(sites.title.data(), first.title.data(), std::min(first.title.size(), sites.title.size() - 1));
    sites.nLines = first.nLines;
    sites.nSites = first.nSites;
    sizeSiteList(sites, first.nSites);
    PopulationList& populations = tables.populations;
    populations.nPop = first.nPop;
    for (int p = 1; p <= first.nPop; ++p) {
        const std::string& name = first.popName[static_cast<std::size_t>(p)];
        populations.popName[p].fill('\0');
        std::memcpy(populations.popName[p].data(), name.data(), std::min<std::size_t>(name.size(), POP_NAME_MAX));
        populations.sampleSize[p] = first.sampleSize[static_cast<std::size_t>(p)];
    }
    sites.contigs = SiteContigs{};
    if (!first.contigName.empty()) {
        sites.contigs.name = first.contigName;
        sites.contigs.ofSite.assign(static_cast<std::size_t>(first.nSites) + 1, 0);
    }
}

void copyBlock(const Partial& partial, GatheredRun& run) {
    RunTables& tables = run.tables;
    const std::size_t siteCells = (static_cast<std::size_t>(partial.nPop) + 1) * ALLELE_CELL;
    for (int s = partial.firstSite; s <= partial.lastSite; ++s) {
        const std::size_t at = static_cast<std::size_t>(s - partial.firstSite);
        tables.sites.sitePos[s] = partial.sitePos[at];
        if (!partial.contigOf.empty()) tables.sites.contigs.ofSite[static_cast<std::size_t>(s)] = partial.contigOf[at];
        std::copy_n(partial.counts.begin() + static_cast<std::ptrdiff_t>(at * siteCells), siteCells,
                    run.counts.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(s) * siteCells));
        if (!run.permutation) continue;
        PermutationSummary& summary = run.summary;
        summary.fst95[s] = partial.fst95[at];
        summary.fst99[s] = partial.fst99[at];
        summary.theta95[s] = partial.theta95[at];
        summary.theta99[s] = partial.theta99[at];
        summary.fstP[s] = siteP(partial.fstAtLeast[at], partial.nShuffles);
        summary.thetaP[s] = siteP(partial.thetaAtLeast[at], partial.nShuffles);
    }
    if (!run.permutation) return;
    mergeMaxima(run.maxFst, partial.maxFst);
    mergeMaxima(run.maxTheta, partial.maxTheta);
    run.testSeconds = std::max(run.testSeconds, partial.testSeconds);
}

} // namespace

bool checkPartSet(const std::vector<Partial>& partials, const std::vector<std::string>& names, std::vector<int>& byPart) {
    const Partial& first = partials.front();
    bool whole = true;
    byPart.assign(static_cast<std::size_t>(first.nParts) + 1, -1);
    for (std::size_t f = 0; f < partials.size(); ++f) {
        const Partial& partial = partials[f];
        if (!matchesFirst(partial, names[f], first, names.front()) || !holdsItsBlock(partial, names[f])) {
            whole = false;
            continue;
        }
        int& slot = byPart[static_cast<std::size_t>(partial.part)];
        if (slot >= 0) {
            consoleMessage("Part %d of %d is given twice: %s and %s", partial.part, partial.nParts,
                           names[static_cast<std::size_t>(slot)].c_str(), names[f].c_str());
            whole = false;
            continue;
        }
        slot = static_cast<int>(f);
    }
    if (!whole) return false;
    for (int k = 1; k <= first.nParts; ++k) {
        if (byPart[static_cast<std::size_t>(k)] >= 0) continue;
        consoleMessage("Part %d of %d is missing", k, first.nParts);
        whole = false;
    }
    return whole;
}

namespace {

// The tables the report pass and the tables read, sized to the run, and the counts that stand in
// for the genotypes: a site's cells as a partial holds them, slot 0 of each dimension unused.
void sizeGatheredTables(GatheredRun& run, int nPop, int nSites) {
    RunTables& tables = run.tables;
    sizeSlots(tables.populations.popName, nPop);
    sizeSlots(tables.populations.sampleSize, nPop);
    tables.genotypes = SiteGenotypes{};
    sizeObservedValues(tables.observed, nSites);
    run.counts.assign((static_cast<std::size_t>(nSites) + 1) * (static_cast<std::size_t>(nPop) + 1) * ALLELE_CELL, 0);
}

} // namespace

void startGather(const Partial& first, GatheredRun& run) {
    sizeGatheredTables(run, first.nPop, first.nSites);
    copyFrame(first, run.tables);
    run.preamble = first.preamble;
    run.permutation = first.permutation;
    run.nShuffles = first.nShuffles;
    run.testSeconds = 0;
    if (run.permutation) {
        sizeSummary(run.summary, first.nSites);
        run.maxFst.assign(static_cast<std::size_t>(first.nShuffles) + 1, -1.0f);
        run.maxTheta.assign(static_cast<std::size_t>(first.nShuffles) + 1, -1.0f);
    }
}

void gatherPart(const Partial& partial, GatheredRun& run) { copyBlock(partial, run); }

void gatherRun(const std::vector<Partial>& partials, const std::vector<int>& byPart, GatheredRun& run) {
    startGather(partials[static_cast<std::size_t>(byPart[1])], run);
    for (std::size_t k = 1; k < byPart.size(); ++k) gatherPart(partials[static_cast<std::size_t>(byPart[k])], run);
}

void gatheredSiteData(const GatheredRun& run, int s, SiteData& data) {
    const PopulationList& populations = run.tables.populations;
    const std::size_t cells = static_cast<std::size_t>(populations.nPop) + 1;
    startSiteData(data);
    for (int p = 1; p <= populations.nPop; ++p) {
        const std::size_t slot = static_cast<std::size_t>(p);
        const int* const cell = run.counts.data() + (static_cast<std::size_t>(s) * cells + slot) * ALLELE_CELL;
        const int scored = cell[0];
        data.nScored[slot] = scored;
        data.individuals += populations.sampleSize[p];
        data.scored += scored;
        for (int k = 1; k <= N_ALLELES; ++k) {
            data.freq[k][slot] = alleleFrequency(cell[k], scored);
            data.het[k][slot] = cell[N_ALLELES + k];
            data.copies[k] += cell[k];
        }
    }
}

SiteSource gatheredSource(const GatheredRun& run) {
    return [&run](int, int s, SiteData& data) { gatheredSiteData(run, s, data); };
}

void gatherExperimentwise(GatheredRun& run) {
    const ObservedValues& observed = run.tables.observed;
    experimentwiseResults(run.maxFst, run.maxTheta, run.nShuffles, observed.obsFst, observed.obsTheta, 1,
                          run.tables.sites.nSites, run.summary);
}

} // namespace zelvora
