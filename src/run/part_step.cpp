// The partial a part of a split run writes in place of the report, once its run completed: its
// sites' values, its test's results, its windows and its share of the pairs.
#include <cstdio>
#include <string>

#include "base/console.hpp"
#include "permutation/observed_planes.hpp"
#include "run/detail/run_state.hpp"
#include "scatter/part_options.hpp"
#include "scatter/part_result.hpp"
#include "scatter/partial_format.hpp"

namespace zelvora {

namespace {

// A part's windows and pairs, when asked for: its own, with the test's results when it ran.
void addPartsOwnResults(Run& run, Partial& partial) {
    if (run.windows.asked) addPartWindows(run.windows.layout, partial, run.windows.minSites);
    if (run.part.windows.attached) addPartWindowResults(run.part.windows, partial);
    if (pairsAsked(run.pairs)) addPairResults(run.pairs.results, partial);
}

// The options the partial records, which the gather checks the set against.
std::string partOptions(const Run& run) {
    const RunOptions& given = run.options;
    const RunSettings& settings = run.settings;
    const std::string rule = run.windows.asked ? windowRuleText(run.windows.layout.rule) : "";
    return resultOptions(given.permutation, settings.shuffles, settings.seed, rule, run.windows.minSites, given.pairs) +
           jackknifeOptions(jackknifeRuleOf(given)) +
           pairStreamOptions(given.permutation, given.pairs, settings.shuffles, settings.seed) +
           hudsonOptions(given.hudson);
}

} // namespace

bool writePartialFile(Run& run) {
    ObservedPlanes observed;
    const SiteSource source = sourceOfSites(run, observed, 1);
    Partial partial;
    const PartShare& share = run.part.share;
    if (share.share) {
        const TitleEnds title = runTitleEnds(run.options.inputName, static_cast<std::size_t>(run.data.sites.nLines));
        const ShareEdges edges{run.vcf->span.from, run.vcf->span.to, title.head, title.tail};
        partialOfShare(run.data, run.part.inputDigest, partOptions(run), run.options.part, run.options.nParts, edges,
                       SiteBlock{share.ownFirst, share.ownLast}, source, partial);
    } else {
        partialOfRun(run.data, run.part.inputDigest, partOptions(run), run.part.preamble, run.options.part,
                     run.options.nParts, source, partial);
    }
    if (run.options.permutation) addTestResults(run.test, run.testSeconds, partial);
    addPartsOwnResults(run, partial);
    // Its own sites are the partial's, from 1: those read past its share's edges are its neighbours'.
    if (share.share) numberOwnSitesFromOne(partial);
    WholeFile& file = run.part.partialFile;
    const bool written = writePartial(file.file, partial) && std::fflush(file.file) == 0;
    if (closeWholeFile(file, written)) return true;
    consoleMessage("The file %s could not be written in full", run.options.partialName.c_str());
    return false;
}

} // namespace zelvora
