#include "run/detail/part_share.hpp"

#include <algorithm>
#include <cstdio>

#include "base/exit_status.hpp"
#include "base/console.hpp"
#include "vcf/site_collection.hpp"
#include "vcf/text_lines.hpp"
#include "windows/window_layout.hpp"

namespace zelvora {

namespace {

// How far past its share a part with windows of positions reads: a window's size; -1 for windows
// of another kind, which may need any site before or after.
long long windowReach(const RunOptions& given) {
    if (!given.regionsPath.empty()) return -2;
    if (given.windows.empty()) return 0;
    WindowRule rule;
    std::string reason;
    if (!parseWindowRule(given.windows, rule, reason) || rule.kind != WindowKind::Positions) return -1;
    return rule.size;
}

// A part with windows or pairs needs more than its own records: it reads them all.
std::string whyWholeForOptions(const RunOptions& given, bool plinkBed) {
    if (windowReach(given) == -1) return "a part with windows of sites (--windows snps:K) reads every site";
    if (plinkBed && windowsAsked(given)) return "a part of a PLINK set with windows reads every site";
    if (given.pairs) return "a part with --pairs takes its pairs over every site";
    if (!given.region.empty() || !given.targetsPath.empty())
        return "a part with --region or --targets reads the sites they select";
    return "";
}

} // namespace

// A region's sites belong to the part that holds its first site, so a share reads every interval
// that crosses its edges whole: from the earliest start of those that cross its first edge to the
// latest end of those that cross its last.
void readCrossingIntervals(const BedIntervals& regions, VcfShare& share) {
    long long readFrom = share.fromPos, readTo = share.toPos;
    const auto onSequence = [&share](const std::string& chrom, int seq) {
        return static_cast<std::size_t>(seq) < share.sequences.size() && share.sequences[static_cast<std::size_t>(seq)] == chrom;
    };
    for (int b = 1; b <= regions.count(); ++b) {
        const std::size_t at = static_cast<std::size_t>(b);
        const long long start = regions.start[at], end = regions.end[at];
        if (onSequence(regions.chrom[at], share.fromSeq) && start < share.fromPos && end > share.fromPos)
            readFrom = std::min(readFrom, start);
        if (onSequence(regions.chrom[at], share.toSeq) && start < share.toPos && end > share.toPos)
            readTo = std::max(readTo, end);
    }
    readPastEdges(share, readFrom, readTo);
}

int planPartShare(const RunOptions& given, bool plinkBed, const BedIntervals& regions, PartShare& share) {
    share.whyWhole = whyWholeForOptions(given, plinkBed);
    if (!share.whyWhole.empty()) return EXIT_COMPLETED;
    share.reach = windowReach(given);
    if (plinkBed) {
        share.share = true;
        return EXIT_COMPLETED;
    }
    ImportFault fault;
    if (!planVcfShare(given.inputName, given.part, given.nParts, share.vcf, fault)) {
        consoleMessage("%s", shownText(fault.text).c_str());
        return fault.status;
    }
    if (share.vcf.kind == ShareKind::Whole) {
        share.whyWhole = share.vcf.whyWhole;
        return EXIT_COMPLETED;
    }
    if (share.reach > 0) readPastEdges(share.vcf, share.vcf.fromPos - share.reach, share.vcf.toPos + share.reach);
    if (share.reach == -2) readCrossingIntervals(regions, share.vcf);
    if (!share.vcf.regionText.empty() && !writeRegionsFile(share.vcf.regionText, share.regions)) {
        consoleMessage("The part's share of %s could not be handed to the reader (no memory or temporary file)",
                       given.inputName.c_str());
        return EXIT_BAD_INPUT;
    }
    share.share = true;
    return EXIT_COMPLETED;
}

void findOwnSites(PartShare& share, const VcfRunSites& vcf) {
    const CollectedSites& sites = vcf.sites;
    const int nSites = static_cast<int>(sites.nSites());
    share.ownFirst = 1;
    share.ownLast = nSites;
    if (share.reach == 0 || share.vcf.kind != ShareKind::Share) return;
    // The share's own records lie together between those read past its edges.
    share.ownFirst = nSites + 1;
    share.ownLast = nSites;
    for (int s = 1; s <= nSites; ++s) {
        const std::size_t at = static_cast<std::size_t>(s);
        if (!inShare(share.vcf, sites.contigNames[static_cast<std::size_t>(sites.siteContig[at])], sites.sitePos[at]))
            continue;
        share.ownFirst = std::min(share.ownFirst, s);
        share.ownLast = s;
    }
    if (share.ownFirst > share.ownLast) share.ownFirst = share.ownLast + 1;
}

void sayPartShare(const RunOptions& given, const PartShare& share, const VcfRunSites& vcf) {
    const std::string name = shownText(given.inputName);
    if (!share.share) {
        const bool noIndex = share.whyWhole.rfind("it has no index", 0) == 0;
        consoleMessage("part %d of %d read the whole of %s: %s%s", given.part, given.nParts, name.c_str(),
                       share.whyWhole.c_str(),
                       noIndex ? "; with an index beside it (tabix -p vcf FILE, or bcftools index FILE) a part reads "
                                 "only its share"
                               : "");
        return;
    }
    long long nRecords = 0;
    for (long long count : vcf.counts.records) nRecords += count;
    consoleMessage("part %d of %d read only its share of %s: %lld record%s, from %s to %s", given.part, given.nParts,
                   name.c_str(), nRecords, nRecords == 1 ? "" : "s", shownText(vcf.span.shownFrom).c_str(),
                   shownText(vcf.span.shownTo).c_str());
}

std::string shareReadingText(const RunOptions& given, const VcfRunSites& vcf) {
    char filters[160];
    std::snprintf(filters, sizeof filters, "max-missing=%a min-maf=%a keep-monomorphic=%d", given.maxMissing,
                  given.minMaf, given.keepMonomorphic ? 1 : 0);
    std::string text = filters;
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on `" " + std::to_string(..)` at -O2.
    for (std::size_t i = 0; i < vcf.calls.samples.column.size(); ++i) {
        text += ' ';
        text += std::to_string(vcf.calls.samples.column[i]);
        text += '=';
        text += vcf.calls.samples.population[i];
    }
    return text;
}

} // namespace zelvora
