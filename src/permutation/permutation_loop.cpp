#include "permutation/permutation_loop.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/console.hpp"
#include "base/site_blocks.hpp"
#include "numeric/undefined_value.hpp"
#include "permutation/shuffle_input.hpp"

namespace zelvora {

namespace {

// The reason the report gives is cut at the 255 bytes it has always held.
constexpr std::size_t STOP_REASON_MAX = 255;

bool abandonTest(std::string& stopReason, const char* reason) {
    stopReason.assign(reason, strnlen(reason, STOP_REASON_MAX));
    consoleMessage("%s: permutation test not performed", reason);
    return false;
}

// Every shuffle deals out the same characters, so every shuffle meets the same unknown ones:
// the dialogue reports them for the first shuffle, and the others would only repeat it (a file
// of unknown characters would print billions of lines). The command line leaves them out: the
// reader has reported every unknown character once.
void reportUnknownCharacters(long count) {
    if (!inDialogue()) return;
    for (long u = 0; u < count; ++u) std::fputs("Unknow character\n", stdout);
}

// The dialogue's line of a shuffle, as it completes, in shuffle order.
void shuffleCompleted(int n, void* context) {
    const PermutationTest& test = *static_cast<const PermutationTest*>(context);
    if (n == 1) reportUnknownCharacters(test.input.planes.unknownChars);
    dialogueText("permutation %i completed \n", n);
}

// The dialogue's lines after the shuffles, in the order of the sites.
void writeDialogueLines(const SiteList& sites) {
    if (!inDialogue()) return;
    dialogueText("Permutation completed\n");
    dialogueText("Obtaining 95%% and 99%% limits for Fst and Theta\n");
    const int nSites = sites.nSites;
    for (int s = 1; s <= nSites; ++s) {
        dialogueText("\nFor seg. site: %i (%i of %i)\n", sites.sitePos[s], s, nSites);
        dialogueText("....Reading....\n");
        dialogueText("....sorting....\n");
    }
}

// Single-precision values widen to double for printing; NaN prints as the one marker.
double shown(float value) { return printable(static_cast<double>(value)); }

// One row of the site columns; a site of a run from VCF is named CONTIG:POS, in the same width.
void writeSiteRow(std::FILE* outFile, const SiteList& sites, int s, double observed, float at95, float at99) {
    if (const char* contig = contigOf(sites.contigs, s)) {
        const std::string label = std::string(contig) + ":" + std::to_string(sites.sitePos[s]);
        std::fprintf(outFile, "   %4s    %8.4f       %8.4f   %8.4f\n", label.c_str(), printable(observed),
                     shown(at95), shown(at99));
        return;
    }
    std::fprintf(outFile, "   %4i    %8.4f       %8.4f   %8.4f\n", sites.sitePos[s], printable(observed),
                 shown(at95), shown(at99));
}

} // namespace

void writePermutationSummary(std::FILE* outFile, const SiteList& sites, const ObservedValues& observed, int nShuffles,
                             const PermutationSummary& summary, int threads) {
    const int nSites = sites.nSites;
    // The rows of many sites are printed in blocks on the threads, and written in site order.
    auto rows = [&](const SiteValues& values, const Slots<float, MAX_SITES>& at95, const Slots<float, MAX_SITES>& at99) {
        const bool printed = printSitesInOrder(threads, nSites, SITE_BLOCK, outFile, [&](int, int first, int last, std::FILE* out) {
            for (int s = first; s <= last; ++s) writeSiteRow(out, sites, s, values[s], at95[s], at99[s]);
        });
        if (!printed) throw std::bad_alloc();
    };
    std::fprintf(outFile, "\npermutations completed: %i \n", nShuffles);
    std::fprintf(outFile, "seg.site#     OFst          95%% Fst      99%% Fst\n");
    rows(observed.obsFst, summary.fst95, summary.fst99);
    std::fprintf(outFile, "seg.site#    OTheta         95%% Theta 99%% Theta\n");
    rows(observed.obsTheta, summary.theta95, summary.theta99);
    std::fprintf(outFile, "Experimentwise thresholds (Churchill and Doerge, 1994)\n");
    std::fprintf(outFile, "                     Fst    Theta\n");
    std::fprintf(outFile, "Threshold for a=5%%  %8.4f   %8.4f\n", shown(summary.fstExperimentwise95),
                 shown(summary.thetaExperimentwise95));
    std::fprintf(outFile, "Threshold for a=1%%  %8.4f   %8.4f\n", shown(summary.fstExperimentwise99),
                 shown(summary.thetaExperimentwise99));
}

bool runPermutationTest(PermutationTest& test, const RunData& run, std::FILE* inFile, std::FILE* outFile,
                        ShuffleProgress progress, std::string& stopReason) {
    stopReason.clear();
    InputFault fault{};
    if (!readShuffleInput(inFile, run, test.input, fault))
        return abandonTest(stopReason, fault.text.c_str());
    return runPermutationTestOnInput(test, run, outFile, progress);
}

bool preparePermutationTest(PermutationTest& test, RunData& run, std::FILE* inFile, bool releaseGenotypes,
                            std::string& stopReason) {
    stopReason.clear();
    InputFault fault{};
    if (!readShuffleInput(inFile, run, releaseGenotypes, test.options.threads, test.input, fault))
        return abandonTest(stopReason, fault.text.c_str());
    return true;
}

bool runPermutationTestOnInput(PermutationTest& test, const RunData& run, std::FILE* outFile,
                               ShuffleProgress progress) {
    if (inDialogue()) test.options.completed = {shuffleCompleted, &test};
    runShuffles(test, run.observed.obsFst, run.observed.obsTheta, progress);
    writeDialogueLines(run.sites);
    if (outFile != nullptr)
        writePermutationSummary(outFile, run.sites, run.observed, test.options.nShuffles, test.summary, test.options.threads);
    return true;
}

} // namespace zelvora
