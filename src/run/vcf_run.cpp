/*
 * Turns a VCF or a PLINK 1 binary fileset into the tables a run works on. A read step, one for
 * each format, refuses options that do not suit it, fills a VcfRunSites and prints what was found;
 * holdVcfSites then checks that the result fits a run's int counts and hands it over to RunData.
 * The handover moves the genotypes out of the VcfRunSites, so whatever needs them there must come
 * first. Steps that can fail return a Failure, an empty one for success.
 */
#include "run/detail/vcf_run.hpp"

#include <climits>
#include <cstring>
#include <utility>

#include "base/exit_status.hpp"
#include "base/console.hpp"
#include "base/genotype_codes.hpp"
#include "base/whole_file.hpp"
#include "permutation/permutation_engine.hpp"
#include "plink/bed_input.hpp"
#include "vcf/import_summary.hpp"
#include "vcf/text_lines.hpp"
#include "vcf/vcf_reader.hpp"

namespace zelvora {

namespace {

// Leaves threads and progress at their defaults: readVcfInput sets them itself, while the title
// and the filters, the other uses of these options, need neither.
VcfImportOptions importOptionsOf(const RunOptions& given) {
    VcfImportOptions options;
    options.vcfPath = given.inputName;
    options.populationMapPath = given.populationMapPath;
    options.region = given.region;
    options.targetsPath = given.targetsPath;
    options.filters.minMaf = given.minMaf;
    options.filters.maxMissing = given.maxMissing;
    options.filters.maxMissingGiven = given.maxMissingGiven;
    options.filters.keepMonomorphic = given.keepMonomorphic;
    return options;
}

void holdTitle(const std::string& title, SiteList& list) {
    // As a text input's title line is kept: with its line feed.
    const std::string line = title + "\n";
    // Zero the array first, then copy at most its size less one, so the text always ends in a NUL.
    // A title too long for the array is cut and loses its line feed.
    list.title.fill('\0');
    std::memcpy(list.title.data(), line.data(), std::min(line.size(), list.title.size() - 1));
}

// The map's populations, each a run of samples in the order read.
void holdPopulations(const VcfRunSites& vcf, PopulationList& populations) {
    // Counts up from what populations already holds, so nPop and the sizes must be 0 on entry.
    // Samples A, A, B give population 1 of size 2 and population 2 of size 1; the order A, B, A
    // would give three populations, so each one's samples must be adjacent.
    const std::vector<std::string>& population = vcf.calls.samples.population;
    for (std::size_t i = 0; i < population.size(); ++i) {
        if (i == 0 || population[i] != population[i - 1]) {
            const int p = ++populations.nPop;
            // The extra byte is the string's terminating NUL.
            std::memcpy(populations.popName[p].data(), population[i].c_str(), population[i].size() + 1);
        }
        ++populations.sampleSize[populations.nPop];
    }
}

// What a VCF or PLINK read found, on stderr as the importer says it, the first line naming what
// was read.
ReadSummary printSummaryOfRead(const std::string& path, const VcfRunSites& vcf, const SiteFilters& filters) {
    const ReadSummary summary{vcf.counts,
                              filters,
                              static_cast<long long>(vcf.calls.samples.column.size()),
                              static_cast<int>(vcf.calls.map.populationNames.size()),
                              vcf.calls.samples.samplesLeftOut,
                              vcf.calls.reader};
    // Slot 0 of contigNames stands for no contig, hence the 1 taken off: three entries are two
    // contigs.
    printRunReadSummary(path, static_cast<long long>(vcf.sites.nSites()),
                        static_cast<long long>(vcf.sites.contigNames.size()) - 1, summary, stderr);
    return summary;
}

} // namespace

// Compares with a default RunOptions, so a minMaf given with its default value counts as not
// given. maxMissingGiven counts by itself, whatever the value of maxMissing.
bool vcfOptionsGiven(const RunOptions& given) {
    const RunOptions none;
    return !given.populationMapPath.empty() || !given.region.empty() || !given.targetsPath.empty() ||
           given.minMaf != none.minMaf || given.maxMissing != none.maxMissing || given.maxMissingGiven ||
           given.keepMonomorphic != none.keepMonomorphic;
}

// A null share is a run that is not split. A share whose own flag is false belongs to a part that
// reads the whole input: it takes the ordinary reader but still has its share announced at the
// end.
Failure readVcfInput(const RunOptions& given, const RunFrontEnd& frontEnd, VcfRunSites& vcf, const PartShare* share) {
    if (given.populationMapPath.empty()) {
        return failureOf(EXIT_USAGE, "The file %s is a VCF: its population map is needed (--populations MAP)",
                       given.inputName.c_str());
    }
    VcfImportOptions options = importOptionsOf(given);
    options.threads = threadsOf(given.settings);
    // Started only after the map check, so a refused run opens no progress display.
    if (frontEnd.startRead != nullptr) options.progress = frontEnd.startRead(frontEnd.display, given.inputName, given.quiet);
    const std::string loose = looseMissingWarning(options.filters);
    if (!loose.empty()) consoleMessage("%s", loose.c_str());
    ImportFault fault;
    const bool shared = share != nullptr && share->share;
    const bool read = shared ? readVcfShareForRun(options, ShareReading{share->regions.path, share->vcf.regionText.empty()},
                                                  vcf, fault)
                             : readVcfForRun(options, vcf, fault);
    // Called before the result is looked at, so that a failed read ends its display too, ahead of
    // the error text.
    if (frontEnd.finishRead != nullptr) frontEnd.finishRead(frontEnd.display);
    if (!read) {
        return {fault.status, shownText(fault.text)};
    }
    // Only a shared read has a span; after a whole read vcf.span stays as it was.
    if (shared) vcf.span = ShareSpan{share->vcf.from, share->vcf.to, share->vcf.shownFrom, share->vcf.shownTo};
    printSummaryOfRead(options.vcfPath, vcf, options.filters);
    if (share != nullptr) sayPartShare(given, *share, vcf);
    return {};
}

Failure readBedInput(const RunOptions& given, VcfRunSites& vcf, const PartShare* share) {
    if (given.populationMapPath.empty()) {
        return failureOf(EXIT_USAGE, "The file %s is a PLINK 1 binary genotype file: its population map is needed (--populations "
                       "MAP, or --populations fam for the .fam's family IDs)",
                       given.inputName.c_str());
    }
    // Refused rather than ignored: the BedRequest below carries neither option, so the run would
    // otherwise cover more sites than were asked for.
    if (!given.region.empty() || !given.targetsPath.empty()) {
        return failureOf(EXIT_USAGE, "The file %s is a PLINK 1 binary genotype file: --region and --targets are for a VCF input",
                       given.inputName.c_str());
    }
    const VcfImportOptions options = importOptionsOf(given);
    const std::string loose = looseMissingWarning(options.filters);
    if (!loose.empty()) consoleMessage("%s", loose.c_str());
    ImportFault fault;
    const bool shared = share != nullptr && share->share;
    const int threads = threadsOf(given.settings);
    // Part and count go in only when a share is read: part 2 of 5 passes 2 and 5, or 0 and 0 when
    // that part reads the whole file.
    const BedRequest request{given.inputName, given.populationMapPath, options.filters, shared ? given.part : 0,
                             shared ? given.nParts : 0, threads};
    if (!readBedForRun(request, vcf, fault)) {
        return {fault.status, shownText(fault.text)};
    }
    const ReadSummary summary = printSummaryOfRead(given.inputName, vcf, options.filters);
    if (share != nullptr) sayPartShare(given, *share, vcf);
    // A .fam written from a VCF gives every sample the same family ID: the run would then measure
    // no differentiation at all, with nothing on the console to say why.
    if (given.populationMapPath == POPULATIONS_FROM_FAM && summary.nPopulations == 1 && summary.samplesKept > 1)
        consoleMessage("warning: --populations fam: every sample of %s has the family ID %s, so all are one "
                       "population and there is nothing to compare; give a map of the populations instead "
                       "(--populations MAP)",
                       shownText(bedFileSet(given.inputName).fam).c_str(),
                       shownText(vcf.calls.map.populationNames[0]).c_str());
    return {};
}

// The checks come before the first change, so a failure leaves both vcf and tables as they were.
// After success vcf keeps its samples, map and positions but no genotypes.
Failure holdVcfSites(const RunOptions& given, VcfRunSites& vcf, RunData& tables) {
    CollectedSites& sites = vcf.sites;
    // The counts become int below, and a larger one would not survive the cast.
    if (sites.nSites() > static_cast<std::size_t>(INT_MAX) || vcf.calls.samples.column.size() > INT_MAX) {
        return failureOf(EXIT_BAD_INPUT, "The VCF holds more sites or samples than a run can count (%d)", INT_MAX);
    }
    const int nSites = static_cast<int>(sites.nSites());
    const int nPop = static_cast<int>(vcf.calls.map.populationNames.size());
    // The limit is the shuffles' alone: without the permutation test more populations pass here.
    if (given.permutation && nPop > SHUFFLE_POPULATIONS_MAX) {
        return failureOf(EXIT_BAD_INPUT, "The permutation test takes at most %d populations; this map has %d",
                         SHUFFLE_POPULATIONS_MAX, nPop);
    }
    // Sites are numbered from 1. Positions are read as long long and held as int, so with a 32-bit
    // int 2147483647 passes and 2147483648 is refused, with its contig named.
    for (int s = 1; s <= nSites; ++s) {
        const long long pos = sites.sitePos[static_cast<std::size_t>(s)];
        if (pos > INT_MAX) {
            const std::string& contig = sites.contigNames[static_cast<std::size_t>(sites.siteContig[s])];
            return failureOf(EXIT_BAD_INPUT, "%s:%lld: the position is larger than a run can hold (%d)", shownText(contig).c_str(), pos,
                           INT_MAX);
        }
    }
    // The tables are UTF-8 text: a contig name that is not (a Latin-1 byte, a control byte) is
    // written as the console shows it, \xNN for each such byte, in the tables and the report alike.
    for (std::string& name : sites.contigNames) name = shownText(name);
    // Must precede the writes below, which index the tables up to nPop and nSites.
    sizeRunData(tables, nPop, nSites);
    SiteList& list = tables.sites;
    holdTitle(runTitle(importOptionsOf(given), sites, vcf.calls.samples.column.size()), list);
    // Here nLines is the number of samples kept.
    list.nLines = static_cast<int>(vcf.calls.samples.column.size());
    list.nSites = nSites;
    sizeSiteList(list, nSites);
    for (int s = 1; s <= nSites; ++s) list.sitePos[s] = static_cast<int>(sites.sitePos[static_cast<std::size_t>(s)]);
    // Contig names, site contigs and lengths are copied, so vcf.sites still has them afterwards.
    list.contigs.name = sites.contigNames;
    list.contigs.ofSite = sites.siteContig;
    list.contigs.length = sites.contigLengths;
    holdPopulations(vcf, tables.populations);
    // The reader's genotypes are already site by site, one byte per mapped sample in the map's
    // order: they become the run's, never copied.
    tables.genotypes = std::move(sites.genotypes);
    // A moved-from object has no promised content; a fresh one makes the source plainly empty.
    sites.genotypes = SiteGenotypes{};
    return {};
}

// Returns a printf format with one %s, to be filled with the name, or null when the name clashes
// with none of these files. The input itself is not compared here.
const char* clashWithVcfFiles(const RunOptions& given, const std::string& name) {
    for (const std::string* input : {&given.populationMapPath, &given.targetsPath})
        if (!input->empty() && sameFile(name, *input)) return "The file %s is an input file: it is left untouched";
    for (const std::string& index : vcfIndexNames(given.inputName))
        if (sameFile(name, index)) return "The file %s is the VCF's index: it is left untouched";
    // The .bim and .fam belong to the input though the user may have named only one file of the
    // set; the one given as inputName is passed over.
    const BedFileSet plink = bedFileSet(given.inputName);
    for (const std::string* list : {&plink.bim, &plink.fam})
        if (*list != given.inputName && sameFile(name, *list))
            return "The file %s is an input file: it is left untouched";
    return nullptr;
}

} // namespace zelvora
