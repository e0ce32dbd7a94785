/*
 * Joins the partials of a split run into one GatheredRun. checkPartSet first proves that the files
 * are one whole set and orders them by part; startGather then sizes the tables from one partial,
 * and gatherPart copies each part's sites, windows and pairs into place and merges its shuffle
 * maxima. Genotypes are not gathered: gatheredSiteData rebuilds a site's data from allele counts.
 * The experimentwise results come last, since they need the maxima of all the parts and the
 * observed values. Sites, windows, pairs, parts and shuffles count from 1 in the run's arrays,
 * while a partial's own arrays start at 0.
 */
#include "scatter/gather.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/allele_table.hpp"
#include "base/console.hpp"
#include "numeric/undefined_value.hpp"
#include "permutation/p_values.hpp"
#include "permutation/permutation_engine.hpp"
#include "scatter/part_block.hpp"
#include "scatter/part_options.hpp"
#include "scatter/part_result.hpp"
#include "windows/window_shuffles.hpp"
#include "scatter/part_shares.hpp"

namespace zelvora {

namespace {

// Parts that read their shares each hold their own sites and contigs: the header's digest and the
// title's ends pin their input.
bool sameFrame(const Partial& a, const Partial& b) {
    // The part common to both ways of reading. Only a is asked which way it was read, so
    // matchesFirst must have settled that the two agree.
    const bool same = a.inputDigest == b.inputDigest && a.title == b.title && a.nLines == b.nLines &&
                      a.popName == b.popName && a.sampleSize == b.sampleSize;
    if (readsShare(a)) return same && a.titleEnd == b.titleEnd;
    return same && a.nSites == b.nSites && a.contigName == b.contigName && a.contigLength == b.contigLength;
}

const char* readingOf(const Partial& partial) { return readsShare(partial) ? "only its share" : "all"; }

// The options line with its seed as the stream it starts: the generator starts from a seed of
// zero or below, so S and -S name one stream, and 0, 1 and -1 (and the most negative seed) another;
// parts run with either are parts of one run.
std::string streamOptions(const std::string& options) {
    // The space before the word keeps a longer word that ends in "seed=" from matching.
    const std::size_t at = options.find(" seed=");
    if (at == std::string::npos) return options;
    const std::size_t from = at + std::strlen(" seed=");
    // When seed is the last word, find gives npos and min turns it into the end of the line.
    const std::size_t end = std::min(options.find(' ', from), options.size());
    const std::string text = options.substr(from, end - from);
    char* after = nullptr;
    errno = 0;
    const long long seed = std::strtoll(text.c_str(), &after, 10);
    // An empty, malformed or out-of-range seed leaves the line as it is, so it is compared as
    // text.
    if (text.empty() || errno != 0 || *after != '\0') return options;
    // " seed=-7" becomes " seed=7", and " seed=0" becomes " seed=1". Testing for the most negative
    // values first also keeps llabs from a number whose magnitude does not fit.
    const long long stream = seed == 0 || seed <= std::numeric_limits<std::int32_t>::min() ? 1 : std::llabs(seed);
    return options.substr(0, from) + std::to_string(stream) + options.substr(end);
}

// The header lines the options line leaves out, as the partial writes them.
std::string testLine(const Partial& partial) { return "test " + std::to_string(partial.nShuffles); }
std::string windowsLine(const Partial& partial) {
    if (!partial.windows) return "windows none";
    return "windows " + partial.windowRule + " " + std::to_string(partial.minSites);
}
std::string pairsLine(const Partial& partial) { return partial.pairs ? "pairs" : "pairs none"; }

// The regions' intervals, as their lines write them.
std::string regionsLines(const Partial& partial) {
    // One string for the whole list, so that two partials compare by a single test: two intervals
    // give "regions 2; region ...; region ...".
    const BedIntervals& regions = partial.regions;
    std::string lines = "regions " + std::to_string(regions.count());
    for (int b = 1; b <= regions.count(); ++b) {
        const std::size_t at = static_cast<std::size_t>(b);
        lines += "; region " + std::to_string(regions.start[at]) + " " + std::to_string(regions.end[at]) + " " +
                 regions.chrom[at] + " " + regions.name[at];
    }
    return lines;
}

// Says in what the partial's options differ from the first's: the options line, or when that is
// the same (a forged or damaged header), the header line that differs; false when they do.
bool sameOptions(const Partial& partial, const std::string& name, const Partial& first, const std::string& firstName) {
    // These hold whatever the message will quote: the options lines themselves, with their seeds
    // as written, or the first pair of header lines that differs.
    std::string mine = partial.options, theirs = first.options;
    if (streamOptions(mine) == streamOptions(theirs)) {
        // Stops at the first difference, leaving that pair in mine and theirs.
        for (auto line : {testLine, windowsLine, pairsLine, regionsLines}) {
            mine = line(partial);
            theirs = line(first);
            if (mine != theirs) break;
        }
        // The permutation flag has no line of its own and is compared apart.
        if (mine == theirs && partial.permutation == first.permutation) return true;
    }
    consoleMessage("The partial %s (part %d of %d) was made with other options than %s: %s, not %s", name.c_str(),
                   partial.part, partial.nParts, firstName.c_str(), mine.c_str(), theirs.c_str());
    return false;
}

// Whether a partial is the one its first file says the split is of; says why not.
bool matchesFirst(const Partial& partial, const std::string& name, const Partial& first, const std::string& firstName) {
    // The tests run from the broadest to the narrowest, and the first that fails gives the only
    // message. This one must come first, since checkPartSet uses partial.part as an index into a
    // table sized by the first file's nParts.
    if (partial.nParts != first.nParts) {
        consoleMessage("The partial %s is part %d of %d, and %s part %d of %d: they are of two splits", name.c_str(),
                       partial.part, partial.nParts, firstName.c_str(), first.part, first.nParts);
        return false;
    }
    if (readsShare(partial) != readsShare(first)) {
        consoleMessage("The partial %s (part %d of %d) read %s of the input, and %s (part %d of %d) %s: the parts of a "
                       "split read it alike (every part with the input's index beside it, or none)",
                       name.c_str(), partial.part, partial.nParts, readingOf(partial), firstName.c_str(), first.part,
                       first.nParts, readingOf(first));
        return false;
    }
    if (!sameFrame(partial, first)) {
        consoleMessage("The partial %s (part %d of %d) is of another input than %s", name.c_str(), partial.part,
                       partial.nParts, firstName.c_str());
        return false;
    }
    return sameOptions(partial, name, first, firstName);
}

// Its block must be the one its part is given, and its pairs too; anything else is a damaged or a
// forged file.
bool holdsItsBlock(const Partial& partial, const std::string& name) {
    // Its own sites, from 1 (checked as it was read): the gather places them.
    if (readsShare(partial)) return true;
    // The split is a function of part, number of parts and number of sites, so it is worked out
    // again here and compared with what the file claims.
    const SiteBlock block = partBlock(partial.part, partial.nParts, partial.nSites);
    if (block.first != partial.firstSite || block.last != partial.lastSite) {
        consoleMessage("The partial %s (part %d of %d) holds sites %d to %d, not the part's %d to %d", name.c_str(),
                       partial.part, partial.nParts, partial.firstSite, partial.lastSite, block.first, block.last);
        return false;
    }
    // Worked out even without pairs, but compared only when the partial has them.
    const SiteBlock pairs = partPairs(partial.part, partial.nParts, partial.nPairs);
    if (partial.pairs && (pairs.first != partial.firstPair || pairs.last != partial.lastPair)) {
        consoleMessage("The partial %s (part %d of %d) holds pairs %d to %d, not the part's %d to %d", name.c_str(),
                       partial.part, partial.nParts, partial.firstPair, partial.lastPair, pairs.first, pairs.last);
        return false;
    }
    return true;
}

// The parts' windows follow each other in part order, from the first window to the last.
bool windowsFollowOn(const std::vector<Partial>& partials, const std::vector<std::string>& names,
                     const std::vector<int>& byPart) {
    // next is the window the coming part must start at. Parts holding 1 to 4, 5 to 4 (none) and 5
    // to 9 pass: next goes 5, 5, 10, and 10 is one past a last window of 9. Every slot of byPart
    // from 1 on must be filled.
    int next = 1;
    for (std::size_t k = 1; k < byPart.size(); ++k) {
        const Partial& partial = partials[static_cast<std::size_t>(byPart[k])];
        // sameOptions has already made the parts agree on windows, so one without them speaks for
        // all.
        if (!partial.windows) return true;
        if (partial.firstWindow != next || partial.nWindows != partials.front().nWindows) {
            const std::string& name = names[static_cast<std::size_t>(byPart[k])];
            consoleMessage("The partial %s (part %d of %d) holds windows %d to %d, not from window %d", name.c_str(),
                           partial.part, partial.nParts, partial.firstWindow, partial.lastWindow, next);
            return false;
        }
        next = partial.lastWindow + 1;
    }
    const Partial& last = partials[static_cast<std::size_t>(byPart.back())];
    // No gap was found on the way; this catches windows lacking at the end.
    if (next == last.nWindows + 1) return true;
    const std::string& name = names[static_cast<std::size_t>(byPart.back())];
    consoleMessage("The partial %s (part %d of %d) holds windows %d to %d, not to the last, %d", name.c_str(), last.part,
                   last.nParts, last.firstWindow, last.lastWindow, last.nWindows);
    return false;
}

void sizeSummary(PermutationSummary& summary, int nSites) {
    for (Slots<float, MAX_SITES>* points : {&summary.fst95, &summary.fst99, &summary.theta95, &summary.theta99})
        sizeSlots(*points, nSites);
    for (SiteValues* p : {&summary.fstP, &summary.thetaP, &summary.fstPExperimentwise, &summary.thetaPExperimentwise})
        sizeSlots(*p, nSites);
}

// A negative count marks a statistic undefined at the site, which must not pass as a p-value. A
// count of 0 is a real result: no shuffle reached the observed value.
double siteP(int atLeast, int nShuffles) { return atLeast < 0 ? UNDEFINED : permutationP(atLeast, nShuffles); }

// A shuffle's maxima over the blocks in site order, taken as the run takes its maximum over the
// sites: a later value replaces it only when greater, so a tie keeps the first (-0 before +0).
void mergeMaxima(std::vector<float>& merged, const std::vector<float>& block) {
    // Slot 0 is unused. block must be at least as long as merged, which fitsGatheredRun checks.
    for (std::size_t n = 1; n < merged.size(); ++n)
        if (merged[n] < block[n]) merged[n] = block[n];
}

void copyFrame(const Partial& first, RunData& tables) {
    SiteList& sites = tables.sites;
    // Zeroed and cut one short of the array, so the title ends in a NUL whatever its length.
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
    // Cleared first so that a run without contig names keeps none from earlier. The zeros in
    // ofSite are placeholders until copyBlock writes each site's contig.
    sites.contigs = SiteContigs{};
    if (!first.contigName.empty()) {
        sites.contigs.name = first.contigName;
        sites.contigs.length = first.contigLength;
        sites.contigs.ofSite.assign(static_cast<std::size_t>(first.nSites) + 1, 0);
    }
}

// Expects a partial that fitsGatheredRun accepts, as the offsets are not checked here. Each site
// is written to its own row, so only the maxima depend on the order of the parts.
void copyBlock(const Partial& partial, GatheredRun& run) {
    RunData& tables = run.tables;
    const std::size_t siteCells = (static_cast<std::size_t>(partial.nPop) + 1) * ALLELE_CELL;
    for (int s = partial.firstSite; s <= partial.lastSite; ++s) {
        // Position in the partial's arrays: in a block that starts at site 101, site 103 is entry
        // 2, while its row in the run's tables is 103.
        const std::size_t at = static_cast<std::size_t>(s - partial.firstSite);
        tables.sites.sitePos[s] = partial.sitePos[at];
        if (!partial.contigOf.empty()) tables.sites.contigs.ofSite[static_cast<std::size_t>(s)] = partial.contigOf[at];
        // A site's row is nPop + 1 population slots of ALLELE_CELL ints each. Both sides use that
        // layout, so a row is copied whole.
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
    // The longest part's time stands for the test, not the sum of the parts' times.
    run.testSeconds = std::max(run.testSeconds, partial.testSeconds);
}

void copyWindows(const Partial& partial, GatheredRun& run) {
    // Kept even without a permutation test: windowsOfTheParts compares these ranges with the
    // layout.
    run.windowsOfPart[static_cast<std::size_t>(partial.part)] = {partial.firstWindow, partial.lastWindow};
    run.blockOfPart[static_cast<std::size_t>(partial.part)] = {partial.firstSite, partial.lastSite};
    if (!run.permutation) return;
    PermutationSummary& summary = run.windowSummary;
    // Windows are placed as sites are: entry 0 of the partial is its firstWindow.
    for (int w = partial.firstWindow; w <= partial.lastWindow; ++w) {
        const std::size_t at = static_cast<std::size_t>(w - partial.firstWindow);
        summary.fst95[w] = partial.windowFst95[at];
        summary.fst99[w] = partial.windowFst99[at];
        summary.theta95[w] = partial.windowTheta95[at];
        summary.theta99[w] = partial.windowTheta99[at];
        summary.fstP[w] = siteP(partial.windowFstAtLeast[at], partial.nShuffles);
        summary.thetaP[w] = siteP(partial.windowThetaAtLeast[at], partial.nShuffles);
    }
    // The run takes a shuffle's maximum over the windows in window order, which is part order.
    mergeMaxima(run.windowMaxFst, partial.windowMaxFst);
    mergeMaxima(run.windowMaxTheta, partial.windowMaxTheta);
}

void copyPairs(const Partial& partial, GatheredRun& run) {
    // A part without pairs has lastPair below firstPair and copies nothing.
    for (int y = partial.firstPair; y <= partial.lastPair; ++y) {
        const std::size_t at = static_cast<std::size_t>(y - partial.firstPair);
        PairValues& pair = run.pairResults.pair[static_cast<std::size_t>(y)];
        pair.nSites = partial.pairSites[at];
        pair.theta = partial.pairTheta[at];
        pair.fstW = partial.pairFst[at];
        pair.hudsonNum = partial.pairHudsonNum[at];
        pair.hudsonDen = partial.pairHudsonDen[at];
        // Worked out again from the gathered sums, so the ratio agrees with the two numbers beside
        // it.
        pair.hudsonFst = ratioOrUndefined(pair.hudsonNum, pair.hudsonDen);
        pair.thetaSe = partial.pairThetaSe[at];
        pair.hudsonSe = partial.pairHudsonSe[at];
        // Without the test the quantiles and p-values stay undefined, as startPairs left them.
        if (!run.permutation) continue;
        pair.theta95 = partial.pairTheta95[at];
        pair.theta99 = partial.pairTheta99[at];
        pair.thetaP = siteP(partial.pairThetaAtLeast[at], partial.nShuffles);
        pair.hudsonP = siteP(partial.pairHudsonAtLeast[at], partial.nShuffles);
    }
}

// The pairs in table order with their populations and sizes, values undefined until copied.
void startPairs(const Partial& first, PairsResults& results) {
    results = PairsResults{};
    results.nPop = first.nPop;
    results.nPairs = first.nPairs;
    results.permutationRan = first.permutation;
    // The partial has no fields for these two choices: they are read back from its options line.
    results.jackknife = jackknifeAsked(jackknifeRuleOfOptions(first.options));
    results.hudsonTested = hasOptionWord(first.options, "hudson");
    results.pair.assign(static_cast<std::size_t>(first.nPairs) + 1, PairValues{});
    // Each unordered pair once, with p1 below p2: three populations give (1,2), (1,3) and (2,3).
    // pairIndex gives the slot, the numbering that firstPair and lastPair use.
    for (int p1 = 1; p1 < first.nPop; ++p1)
        for (int p2 = p1 + 1; p2 <= first.nPop; ++p2) {
            PairValues& pair = results.pair[static_cast<std::size_t>(pairIndex(first.nPop, p1, p2))];
            pair.p1 = p1;
            pair.p2 = p2;
            pair.n1 = first.sampleSize[static_cast<std::size_t>(p1)];
            pair.n2 = first.sampleSize[static_cast<std::size_t>(p2)];
            pair.theta = pair.fstW = pair.theta95 = pair.theta99 = pair.thetaP = pair.hudsonP = UNDEFINED;
        }
}

} // namespace

// On success byPart[k] is the index in partials of part k, with slot 0 unused and left at -1.
// partials must not be empty and names must run parallel to it. On false byPart may be partly
// filled.
bool checkPartSet(const std::vector<Partial>& partials, const std::vector<std::string>& names, std::vector<int>& byPart) {
    const Partial& first = partials.front();
    bool whole = true;
    byPart.assign(static_cast<std::size_t>(first.nParts) + 1, -1);
    for (std::size_t f = 0; f < partials.size(); ++f) {
        const Partial& partial = partials[f];
        // A bad file does not end the loop, so the user learns of every one in a single run.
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
    // Stops before looking for missing parts: a rejected file left its slot empty, and its part
    // would be reported as missing too.
    if (!whole) return false;
    for (int k = 1; k <= first.nParts; ++k) {
        if (byPart[static_cast<std::size_t>(k)] >= 0) continue;
        consoleMessage("Part %d of %d is missing", k, first.nParts);
        whole = false;
    }
    if (!whole) return false;
    // Both last checks walk the parts through byPart, so they need every slot filled.
    if (readsShare(first)) return sharesTile(partials, names, byPart);
    return windowsFollowOn(partials, names, byPart);
}

namespace {

// The tables the report pass and the tables read, sized to the run, and the counts that stand in
// for the genotypes: a site's cells as a partial holds them, slot 0 of each dimension unused.
void sizeGatheredTables(GatheredRun& run, int nPop, int nSites) {
    RunData& tables = run.tables;
    sizeSlots(tables.populations.popName, nPop);
    sizeSlots(tables.populations.sampleSize, nPop);
    // Left empty on purpose: run.counts takes its place.
    tables.genotypes = SiteGenotypes{};
    sizeObservedValues(tables.observed, nSites);
    // One row per site, slot 0 included. Two populations and 10 sites take 11 * 3 * ALLELE_CELL
    // ints.
    run.counts.assign((static_cast<std::size_t>(nSites) + 1) * (static_cast<std::size_t>(nPop) + 1) * ALLELE_CELL, 0);
}

} // namespace

// Must run before the first gatherPart, which writes into the arrays sized here. Any earlier
// results in those arrays are replaced.
void startGather(const Partial& first, GatheredRun& run) {
    sizeGatheredTables(run, first.nPop, first.nSites);
    copyFrame(first, run.tables);
    run.preamble = first.preamble;
    run.permutation = first.permutation;
    run.nShuffles = first.nShuffles;
    run.testSeconds = 0;
    run.jackknife = jackknifeRuleOfOptions(first.options);
    run.options = first.options;
    if (run.permutation) {
        sizeSummary(run.summary, first.nSites);
        // A maximum is at least -1, so this start never hides a part's value.
        run.maxFst.assign(static_cast<std::size_t>(first.nShuffles) + 1, -1.0f);
        run.maxTheta.assign(static_cast<std::size_t>(first.nShuffles) + 1, -1.0f);
    }
    run.windows = first.windows;
    run.windowRule = first.windowRule;
    run.minSites = first.minSites;
    run.regions = first.regions;
    run.nWindows = first.nWindows;
    // The range 1 to 0 is empty and stands for a part not gathered yet.
    run.windowsOfPart.assign(static_cast<std::size_t>(first.nParts) + 1, WindowRange{1, 0});
    run.blockOfPart.assign(static_cast<std::size_t>(first.nParts) + 1, SiteBlock{1, 0});
    if (run.windows && run.permutation) {
        sizeWindowSummary(run.windowSummary, first.nWindows);
        run.windowMaxFst.assign(static_cast<std::size_t>(first.nShuffles) + 1, -1.0f);
        run.windowMaxTheta.assign(static_cast<std::size_t>(first.nShuffles) + 1, -1.0f);
    }
    run.pairs = first.pairs;
    if (run.pairs) startPairs(first, run.pairResults);
}

// Guards the copies that gatherPart makes without checks of its own: ranges must lie in the run's
// tables and array lengths must match the block. Call it after startGather, whose sizes it
// compares with.
bool fitsGatheredRun(const Partial& partial, const GatheredRun& run) {
    const std::size_t nBlock = static_cast<std::size_t>(blockSites(partial));
    const std::size_t cells = (static_cast<std::size_t>(partial.nPop) + 1) * ALLELE_CELL;
    const std::vector<std::string>& contigs = run.tables.sites.contigs.name;
    bool fits = partial.nPop == run.tables.populations.nPop && partial.firstSite >= 1 &&
                partial.lastSite <= run.tables.sites.nSites && partial.sitePos.size() == nBlock &&
                partial.counts.size() == nBlock * cells && partial.contigName.size() == contigs.size() &&
                partial.contigOf.size() == (contigs.empty() ? 0 : nBlock) && partial.permutation == run.permutation &&
                partial.part >= 1 && static_cast<std::size_t>(partial.part) < run.windowsOfPart.size();
    // Contig 0 is the unused slot, so with three names only 1 and 2 are valid.
    for (int contig : partial.contigOf) fits = fits && contig >= 1 && static_cast<std::size_t>(contig) < contigs.size();
    if (fits && run.permutation)
        fits = partial.nShuffles == run.nShuffles && partial.fst95.size() == nBlock &&
               partial.fstAtLeast.size() == nBlock && partial.maxFst.size() == run.maxFst.size() &&
               partial.maxTheta.size() == run.maxTheta.size();
    const std::size_t nWindows = static_cast<std::size_t>(partWindows(partial));
    // Once fits is false the later groups are skipped and cannot set it back to true.
    if (fits && run.windows)
        fits = partial.windows && partial.lastWindow <= run.nWindows &&
               (!run.permutation || (partial.windowFst95.size() == nWindows && partial.windowFstAtLeast.size() == nWindows &&
                                     partial.windowMaxFst.size() == run.windowMaxFst.size() &&
                                     partial.windowMaxTheta.size() == run.windowMaxTheta.size()));
    const std::size_t nPairs = static_cast<std::size_t>(partPairs(partial));
    if (fits && run.pairs)
        fits = partial.pairs && partial.lastPair <= run.pairResults.nPairs && partial.pairSites.size() == nPairs &&
               (!run.permutation || partial.pairThetaAtLeast.size() == nPairs);
    return fits;
}

// Checks that the part's test and its counts agree on which statistics are undefined. Returns an
// offset in the part's block, not a site number: in a block from site 101, a disagreement at 104
// gives 3; -1 means none. The part must be gathered first, as the data come from run.counts.
int firstSiteTestedAmiss(const Partial& partial, const GatheredRun& run) {
    if (!run.permutation) return -1;
    SiteData data;
    sizeSiteData(data, run.tables.populations.nPop);
    SiteOutcome outcome;
    for (int s = partial.firstSite; s <= partial.lastSite; ++s) {
        const std::size_t at = static_cast<std::size_t>(s - partial.firstSite);
        gatheredSiteData(run, s, data);
        analyseSite(data, false, outcome);
        // As the report pass keeps them: 0 where no allele is polymorphic.
        const bool fstUndefined = outcome.m > 0 && std::isnan(outcome.fstW);
        const bool thetaUndefined = outcome.m > 0 && std::isnan(outcome.theta);
        // A negative count says the part found the statistic undefined; the analysis made again
        // from the counts must say the same for both statistics.
        if (fstUndefined != (partial.fstAtLeast[at] < 0) || thetaUndefined != (partial.thetaAtLeast[at] < 0))
            return static_cast<int>(at);
    }
    return -1;
}

void gatherPart(const Partial& partial, GatheredRun& run) {
    copyBlock(partial, run);
    if (run.windows) copyWindows(partial, run);
    if (run.pairs) copyPairs(partial, run);
}

// byPart must come from a successful checkPartSet. Going through it gathers in part order,
// whatever order the files were given in, and mergeMaxima relies on that for ties.
void gatherRun(const std::vector<Partial>& partials, const std::vector<int>& byPart, GatheredRun& run) {
    startGather(partials[static_cast<std::size_t>(byPart[1])], run);
    for (std::size_t k = 1; k < byPart.size(); ++k) gatherPart(partials[static_cast<std::size_t>(byPart[k])], run);
}

// A cell holds the scored count at 0, the copies of allele k at k, and its het value at N_ALLELES
// + k. data must already be sized for nPop populations.
void gatheredSiteData(const GatheredRun& run, int s, SiteData& data) {
    const PopulationList& populations = run.tables.populations;
    const std::size_t cells = static_cast<std::size_t>(populations.nPop) + 1;
    startSiteData(data);
    for (int p = 1; p <= populations.nPop; ++p) {
        const std::size_t slot = static_cast<std::size_t>(p);
        const int* const cell = run.counts.data() + (static_cast<std::size_t>(s) * cells + slot) * ALLELE_CELL;
        const int scored = cell[0];
        data.nScored[slot] = scored;
        // Counts the whole population, scored or not, while data.scored adds up only what was
        // scored here.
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
    // The lambda keeps a reference, so run must outlive the source. Its first argument is not
    // needed.
    return [&run](int, int s, SiteData& data) { gatheredSiteData(run, s, data); };
}

// Lays the layout worked out from the gathered sites against the windows each part said it held.
// Needs every part gathered: one still at the empty start ranges would be compared as such.
bool windowsOfTheParts(const GatheredRun& run, const WindowLayout& layout) {
    if (layout.nWindows != run.nWindows) return false;
    const int nParts = static_cast<int>(run.windowsOfPart.size()) - 1;
    for (int k = 1; k <= nParts; ++k) {
        // The part's block as gathered: the count's split, or a share's sites numbered on.
        const WindowRange own = partWindowRange(layout, run.blockOfPart[static_cast<std::size_t>(k)]);
        const WindowRange held = run.windowsOfPart[static_cast<std::size_t>(k)];
        if (own.first != held.first || own.last != held.last) return false;
    }
    return true;
}

// Call after all the parts are gathered and the observed values are filled. With one part's maxima
// left out, the largest shuffle values could be too small and the p-values too low.
void gatherExperimentwise(GatheredRun& run) {
    const ObservedValues& observed = run.tables.observed;
    experimentwiseResults(run.maxFst, run.maxTheta, run.nShuffles, observed.obsFst, observed.obsTheta, 1,
                          run.tables.sites.nSites, run.summary);
}

} // namespace zelvora
