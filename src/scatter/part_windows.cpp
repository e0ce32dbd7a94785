/*
 * Runs the window test of one part inside the permutation test, by putting its own hook in front
 * of the window test's. For each shuffle the hook first updates the part's maxima over its own
 * sites, then hands the same values on to the windows. attachPartWindows must come before the
 * shuffling. addPartWindowResults comes last, since it relies on the window range and the shuffle
 * count already held by the partial. The PartWindowTest carries all state between these steps, and
 * the options point to it, so it must stay in place while the test runs.
 */
#include "scatter/part_windows.hpp"

#include <algorithm>

#include "permutation/two_allele_sums.hpp"
#include "scatter/part_result.hpp"

namespace zelvora {

namespace {

std::size_t at(int index) { return static_cast<std::size_t>(index); }

// The options now carry the part as context, so each forwarding function unwraps it and passes on
// the window hook's own context.
int startBlock(void* context, int firstSite, int lastSite) {
    PartWindowTest& part = *static_cast<PartWindowTest*>(context);
    return part.windowsHook.startBlock(part.windowsHook.context, firstSite, lastSite);
}

// The block's maxima are taken as the test takes its own, site by site in site order, over the
// part's own sites only; then the windows have the shuffle's values.
void addShuffle(void* context, int n, int firstSite, int lastSite, const HookedSites& sites) {
    PartWindowTest& part = *static_cast<PartWindowTest*>(context);
    // Continues from what earlier blocks of shuffle n left, so the maxima build up over calls.
    float maxFst = part.siteMaxFst[at(n)];
    float maxTheta = part.siteMaxTheta[at(n)];
    // With a block ending at site 100, a call for sites 97..128 raises the maxima from 97..100
    // only. A call wholly past the block skips the loop but still reaches the windows.
    const int ownLast = std::min(lastSite, part.blockLast);
    for (int s = firstSite; s <= ownLast; ++s) {
        const ShuffleSiteValues& site = sites.values[s - firstSite];
        const ShuffleSiteBounds& bound = sites.bounds[s - firstSite];
        // A fast value raises a maximum only where every value within its bound raises it alike.
        float fst = maxFst, theta = maxTheta;
        // The raises are tried on copies. If either statistic is not clear, both are redone from
        // exact values.
        if (sites.exact || !raiseIfClear(site.fst, bound.fst, fst) || !raiseIfClear(site.theta, bound.theta, theta)) {
            ShuffleSiteValues exact = site;
            if (!sites.exact) sites.exactValues(s, exact);
            // The first raise may have succeeded before the second failed, so both copies go back
            // to the maxima from before this site.
            fst = maxFst;
            theta = maxTheta;
            // A NaN never compares greater, so it never takes the place of a maximum.
            if (fst < exact.fst) fst = static_cast<float>(exact.fst);
            if (theta < exact.theta) theta = static_cast<float>(exact.theta);
        }
        maxFst = fst;
        maxTheta = theta;
    }
    part.siteMaxFst[at(n)] = maxFst;
    part.siteMaxTheta[at(n)] = maxTheta;
    // The windows get the full range, including sites past the block, which their last sites may
    // need.
    part.windowsHook.addShuffle(part.windowsHook.context, n, firstSite, lastSite, sites);
}

void reduceItem(void* context, int t, int item) {
    PartWindowTest& part = *static_cast<PartWindowTest*>(context);
    part.windowsHook.reduceItem(part.windowsHook.context, t, item);
}

} // namespace

// Finds the windows whose first site lies in the block by two binary searches. With first sites 1,
// 5, 5, 9 and block 5..8 the result is 2..3; with block 6..8 it is 4..3, meaning none.
WindowRange partWindowRange(const WindowLayout& layout, SiteBlock block) {
    // Windows are numbered in the order of their first sites.
    const auto begin = layout.firstSite.begin() + 1;
    const auto end = layout.firstSite.begin() + 1 + layout.nWindows;
    const int first = static_cast<int>(std::lower_bound(begin, end, block.first) - begin) + 1;
    const int last = static_cast<int>(std::upper_bound(begin, end, block.last) - begin);
    // Keeps an empty range in the form last = first - 1, even when the block's last site is well
    // before its first.
    return {first, std::max(last, first - 1)};
}

void attachPartWindows(const WindowLayout& layout, const WindowValues& observed, PermutationOptions& options,
                       PartWindowTest& part) {
    // Copied before options.lastSite is stretched below; blockLast has to stay the block's real
    // end.
    const SiteBlock block{options.firstSite, options.lastSite};
    part.windows = partWindowRange(layout, block);
    part.blockLast = block.last;
    part.observed = &observed;
    attachChainedTest(layout, observed, options, part.test);
    testOnlyChainedWindows(part.test, part.windows.first, part.windows.last);
    // Windows are in order of first site, so the last one need not reach furthest and each is
    // looked at. For a block ending at 100, windows ending at 90, 130 and 120 stretch the range to
    // 130.
    for (int w = part.windows.first; w <= part.windows.last; ++w)
        options.lastSite = std::max(options.lastSite, layout.lastSite[at(w)]);
    // Shuffles count from 1, hence the extra slot. A shuffle in which no site gives a usable value
    // keeps -1.
    part.siteMaxFst.assign(static_cast<std::size_t>(options.nShuffles) + 1, -1.0f);
    part.siteMaxTheta.assign(static_cast<std::size_t>(options.nShuffles) + 1, -1.0f);
    // Saved after attachChainedTest has set the hook and before it is replaced; saved any later,
    // the forwarding functions would call themselves.
    part.windowsHook = options.sitesHook;
    options.sitesHook.context = &part;
    options.sitesHook.startBlock = startBlock;
    options.sitesHook.addShuffle = addShuffle;
    options.sitesHook.reduceItem = reduceItem;
    part.attached = true;
}

void addPartWindows(const WindowLayout& layout, Partial& partial, int minSites) {
    // Uses the partial's own block, not the stretched range of the options, so windows starting
    // past the block are not claimed.
    const WindowRange own = partWindowRange(layout, {partial.firstSite, partial.lastSite});
    partial.windows = true;
    partial.windowRule = windowRuleText(layout.rule);
    partial.minSites = minSites;
    const WindowLayout::RegionRows& rows = layout.regions;
    partial.regions = BedIntervals{};
    partial.regions.chrom = rows.chrom;
    partial.regions.start = rows.start;
    partial.regions.end = rows.end;
    partial.regions.name = rows.name;
    partial.nWindows = layout.nWindows;
    partial.firstWindow = own.first;
    partial.lastWindow = own.last;
}

void addPartWindowResults(PartWindowTest& part, Partial& partial) {
    // The summary read below is filled here, so this has to come first.
    finishChainedTest(part.test, *part.observed, false);
    const PermutationSummary& summary = part.test.summary;
    const std::size_t size = static_cast<std::size_t>(partWindows(partial));
    for (std::vector<float>* points :
         {&partial.windowFst95, &partial.windowFst99, &partial.windowTheta95, &partial.windowTheta99})
        points->assign(size, 0.0f);
    partial.windowFstAtLeast.assign(size, 0);
    partial.windowThetaAtLeast.assign(size, 0);
    for (int w = partial.firstWindow; w <= partial.lastWindow; ++w) {
        // The summary is indexed by the layout's window number, the partial's arrays from 0 at the
        // part's first window.
        const std::size_t i = static_cast<std::size_t>(w - partial.firstWindow);
        partial.windowFst95[i] = summary.fst95[w];
        partial.windowFst99[i] = summary.fst99[w];
        partial.windowTheta95[i] = summary.theta95[w];
        partial.windowTheta99[i] = summary.theta99[w];
        // Turns the p-value back into a count of shuffles: with 999 shuffles, p = 0.05 gives 49,
        // as (1 + 49) / 1000 = 0.05.
        partial.windowFstAtLeast[i] = shufflesAtLeast(summary.fstP[w], partial.nShuffles);
        partial.windowThetaAtLeast[i] = shufflesAtLeast(summary.thetaP[w], partial.nShuffles);
    }
    partial.windowMaxFst = part.test.maxFst;
    partial.windowMaxTheta = part.test.maxTheta;
    // These replace the maxima already in the partial, so nothing may write the test's own maxima
    // after this.
    partial.maxFst = part.siteMaxFst;
    partial.maxTheta = part.siteMaxTheta;
}

} // namespace zelvora
