/*
 * Checks that the parts' ranges meet end to end, then works out where each part's sites, windows
 * and contigs fall in the whole run and rewrites the partials to match. Every array kept by part
 * is read from 1, as byPart is. placeShares goes through the parts in order, summing what came
 * before each one, and placePart applies those sums to one partial. The caller sets the
 * placement's title between the two, because placeShares starts from an empty placement and
 * placePart copies the title into the partial.
 */
#include "scatter/part_shares.hpp"

#include <algorithm>
#include <climits>

#include "base/console.hpp"

namespace zelvora {

bool sharesTile(const std::vector<Partial>& partials, const std::vector<std::string>& names,
                const std::vector<int>& byPart) {
    // Slot 0 of byPart stands for no part, so byPart must hold at least that slot: an empty one
    // would wrap this count round.
    const std::size_t nParts = byPart.size() - 1;
    for (std::size_t k = 1; k <= nParts; ++k) {
        const std::size_t f = static_cast<std::size_t>(byPart[k]);
        const Partial& partial = partials[f];
        // With a single part, k is both 1 and nParts, so that part must pass this test and the one
        // for the end.
        if (k == 1 && partial.rangeFrom != "start") {
            consoleMessage("The partial %s (part 1 of %zu) reads the input from %s, not from its start: the parts' "
                           "ranges do not tile the input",
                           names[f].c_str(), nParts, partial.rangeFrom.c_str());
            return false;
        }
        if (k > 1) {
            const std::size_t before = static_cast<std::size_t>(byPart[k - 1]);
            // Edges are compared as text, with no notion of which place comes first. Ranges start
            // to A, A to B and B to end pass; start to A followed by B to end fails at part 2.
            if (partials[before].rangeTo != partial.rangeFrom) {
                consoleMessage("The partial %s (part %zu of %zu) reads the input from %s, but %s (part %zu of %zu) "
                               "reads it to %s: the parts' ranges do not tile the input (were they run on one file "
                               "with one index?)",
                               names[f].c_str(), k, nParts, partial.rangeFrom.c_str(), names[before].c_str(), k - 1,
                               nParts, partials[before].rangeTo.c_str());
                return false;
            }
        }
        if (k == nParts && partial.rangeTo != "end") {
            consoleMessage("The partial %s (part %zu of %zu) reads the input to %s, not to its end: the parts' ranges "
                           "do not tile the input",
                           names[f].c_str(), k, nParts, partial.rangeTo.c_str());
            return false;
        }
    }
    return true;
}

namespace {

// The run's contig of that name, added after the others when it is new.
int runContig(SharePlacement& placement, const std::string& name, long long length) {
    // Parts read the file in order, so the last contig is nearly always the one.
    for (std::size_t c = placement.contigName.size(); c-- > 1;)
        if (placement.contigName[c] == name) return static_cast<int>(c);
    // The length kept is the one given by the first part that names the contig; later parts'
    // lengths are not compared with it.
    placement.contigName.push_back(name);
    placement.contigLength.push_back(length);
    return static_cast<int>(placement.contigName.size()) - 1;
}

} // namespace

void placeShares(const std::vector<Partial>& partials, const std::vector<int>& byPart, SharePlacement& placement) {
    placement = SharePlacement{};
    // Slot 0 is a filler, so that contigs count from 1 and 0 can mean no contig.
    placement.contigName.emplace_back();
    placement.contigLength.push_back(0);
    placement.sitesBefore.assign(byPart.size(), 0);
    placement.contigOf.assign(byPart.size(), {});
    placement.windowsBefore.assign(byPart.size(), 0);
    long long nSites = 0, nWindows = 0;
    for (std::size_t k = 1; k < byPart.size(); ++k) {
        const Partial& partial = partials[static_cast<std::size_t>(byPart[k])];
        // Taken before this part's own sites are added: blocks of 40, 25 and 35 sites give 0, 40
        // and 65, and a total of 100. The sum is a long long so that it can pass INT_MAX without
        // overflowing, and only the stored offset is capped.
        placement.sitesBefore[k] = static_cast<int>(std::min<long long>(nSites, INT_MAX));
        nSites += blockSites(partial);
        // A part's own windows, those whose first site is its own, follow the parts' before it.
        placement.windowsBefore[k] = static_cast<int>(std::min<long long>(nWindows, INT_MAX));
        if (partial.windows) nWindows += partWindows(partial);
        std::vector<int>& contigOf = placement.contigOf[k];
        // Holds at least slot 0, even for a part that names no contigs.
        contigOf.assign(std::max<std::size_t>(partial.contigName.size(), 1), 0);
        for (std::size_t c = 1; c < partial.contigName.size(); ++c)
            contigOf[c] = runContig(placement, partial.contigName[c], partial.contigLength[c]);
    }
    // Too many sites is marked by -1, which the caller has to look for, while the window count is
    // only capped.
    placement.nSites = nSites > INT_MAX ? -1 : static_cast<int>(nSites);
    placement.nWindows = static_cast<int>(std::min<long long>(nWindows, INT_MAX));
}

std::string contigsInTitle(const SharePlacement& placement) {
    // Leaves out the filler in slot 0, so the placement must have been through placeShares.
    const std::size_t nContigs = placement.contigName.size() - 1;
    return nContigs == 1 ? placement.contigName[1] : std::to_string(nContigs) + " contigs";
}

// Meant to run once on a partial as read: a second call would take the run's contig numbers for
// the part's own and map them again.
void placePart(Partial& partial, const SharePlacement& placement) {
    const std::size_t k = static_cast<std::size_t>(partial.part);
    if (k >= placement.contigOf.size()) return;
    // Counted before the block's edges change, since blockSites works from them. With 40 sites
    // before it, a block of 25 becomes 41..65; an empty block becomes 41..40, which still counts
    // as 0.
    const int nBlock = blockSites(partial);
    partial.nSites = placement.nSites;
    partial.firstSite = placement.sitesBefore[k] + 1;
    partial.lastSite = placement.sitesBefore[k] + nBlock;
    const std::vector<int>& contigOf = placement.contigOf[k];
    // A contig number outside the part's own table becomes 0 instead of reading past the table.
    for (int& contig : partial.contigOf)
        contig = contig >= 1 && static_cast<std::size_t>(contig) < contigOf.size() ? contigOf[static_cast<std::size_t>(contig)] : 0;
    partial.contigName = placement.contigName;
    partial.contigLength = placement.contigLength;
    partial.title = placement.title;
    if (partial.windows) {
        // Like the sites, the windows are counted before their edges are overwritten.
        const int nOwn = partWindows(partial);
        partial.nWindows = placement.nWindows;
        partial.firstWindow = placement.windowsBefore[k] + 1;
        partial.lastWindow = placement.windowsBefore[k] + nOwn;
    }
    partial.titleEnd.clear();
}

// Stops at the first population cell with a scored individual; a run of no sites gives true.
bool noCallScored(const GatheredRun& run) {
    const std::size_t cells = static_cast<std::size_t>(run.tables.populations.nPop) + 1;
    for (int s = 1; s <= run.tables.sites.nSites; ++s)
        for (std::size_t p = 1; p < cells; ++p)
            if (run.counts[(static_cast<std::size_t>(s) * cells + p) * ALLELE_CELL] > 0) return false;
    return true;
}

} // namespace zelvora
