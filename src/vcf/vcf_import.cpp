#include "vcf/vcf_import.hpp"

#include <climits>
#include <filesystem>
#include <vector>

#include <sys/stat.h>

#include <htslib/hts.h>
#include <htslib/hts_log.h>

#include "base/console.hpp"
#include "base/run_data.hpp"
#include "vcf/import_summary.hpp"
#include "vcf/detail/input_writer.hpp"
#include "vcf/detail/input_writer.hpp"
#include "vcf/parallel_sites.hpp"
#include "vcf/population_map.hpp"
#include "vcf/vcf_calls.hpp"
#include "vcf/detail/region_text.hpp"
#include "vcf/detail/region_text.hpp"
#include "vcf/vcf_range.hpp"
#include "vcf/text_lines.hpp"
#include "vcf/vcf_reader.hpp"
#include "vcf/detail/vcf_sites.hpp"

namespace zelvora {

namespace {

bool isSameFile(const std::string& path, const struct stat& other) {
    struct stat file {};
    return !path.empty() && stat(path.c_str(), &file) == 0 && file.st_dev == other.st_dev &&
           file.st_ino == other.st_ino;
}

// Where a name leads: the links followed, each relative to its own folder. A loop or a chain too
// long is left where it stands; the writer refuses it.
std::filesystem::path linkTarget(std::filesystem::path path) {
    std::error_code error;
    for (int n = 0; n < 40 && std::filesystem::is_symlink(path, error); ++n) {
        std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
}

// An output that does not exist yet may still be named as the VCF's index that htslib would look
// for (calls.vcf.csi, or a dangling link to calls.vcf.gz.csi): written there, it would later be
// taken for the index and shadow the real one.
bool checkNewOutputPath(const VcfImportOptions& options, ImportFault& fault) {
    std::filesystem::path output = linkTarget(options.outputPath);
    for (const std::string& index : vcfIndexNames(options.vcfPath))
        if (!output.empty() && linkTarget(index) == output)
            return fail(fault, IMPORT_FILE_NOT_OPENED,
                        "the output file " + options.outputPath + " is named as the index " + index +
                            " that htslib looks for beside the VCF (refused: it would be read as the index)");
    return true;
}

// The output file replaces whatever has its name; it must not be one of the files read, nor
// the VCF's index, which a later import would miss.
bool checkOutputPath(const VcfImportOptions& options, ImportFault& fault) {
    struct stat output {};
    if (stat(options.outputPath.c_str(), &output) != 0) return checkNewOutputPath(options, fault);
    if (S_ISDIR(output.st_mode))
        return fail(fault, IMPORT_FILE_NOT_OPENED, "the output file " + options.outputPath + " is a directory");
    for (const std::string* input : {&options.vcfPath, &options.populationMapPath, &options.targetsPath})
        if (isSameFile(*input, output))
            return fail(fault, IMPORT_FILE_NOT_OPENED,
                        "the output file " + options.outputPath + " is the input file " + *input +
                            " (refused, the input is left untouched)");
    for (const std::string& index : vcfIndexNames(options.vcfPath))
        if (isSameFile(index, output))
            return fail(fault, IMPORT_FILE_NOT_OPENED,
                        "the output file " + options.outputPath + " is the index " + index +
                            " of the VCF (refused, the index is left untouched)");
    return true;
}

bool checkOptions(const VcfImportOptions& options, ImportFault& fault) {
    if (!options.region.empty() && !options.targetsPath.empty())
        return fail(fault, IMPORT_BAD_INPUT, "give --region or --targets, not both");
    if (options.title && !isSingleLineTitle(*options.title))
        return fail(fault, IMPORT_BAD_INPUT, "the title must be a single line");
    return true;
}

// A region on a contig of another name (chr1 for 1) is the likely reason for finding nothing.
std::string contigList(const std::vector<std::string>& contigs) {
    constexpr std::size_t MAX_SHOWN = 5;
    std::string list;
    for (std::size_t nShown = 0; nShown < contigs.size() && nShown < MAX_SHOWN; ++nShown)
        list += (nShown == 0 ? "" : ", ") + contigs[nShown];
    if (contigs.size() > MAX_SHOWN) list += " and " + std::to_string(contigs.size() - MAX_SHOWN) + " more";
    return list.empty() ? "none" : list;
}

// The SNPs of the input file: one contig and positions of the input's numbers.
bool keepForInput(const VcfSite& site, ImportedSites& sites, ImportFault& fault) {
    if (sites.contig.empty() && sites.sitePos.empty()) {
        sites.contig = site.contig;
    } else if (sites.contig != site.contig) {
        return fail(fault, IMPORT_BAD_INPUT,
                    "the SNPs read lie on more than one contig (" + sites.contig + " and " + std::string(site.contig) +
                        "), and an input holds sites of one; choose one with --region, for example --region " +
                        sites.contig + ", or read them all at once with zelvora run VCF REPORT --populations MAP");
    }
    if (site.pos > INT_MAX)
        return fail(fault, IMPORT_BAD_INPUT,
                    std::string(site.contig) + ":" + std::to_string(site.pos) +
                        ": the position is larger than an input can hold (" + std::to_string(INT_MAX) + ")");
    sites.sitePos.push_back(static_cast<int>(site.pos));
    sites.column.emplace_back(site.genotypes);
    return true;
}

// Why sites without one diploid call have none: calls of another ploidy are written as missing.
std::string unscoredCalls(const std::array<long long, N_CALL_KINDS>& calls) {
    const long long haploid = calls[static_cast<int>(CallKind::Haploid)];
    const long long polyploid = calls[static_cast<int>(CallKind::Polyploid)];
    if (calls[static_cast<int>(CallKind::Diploid)] > 0 || haploid + polyploid == 0) return "";
    std::string kinds = haploid > 0 ? std::to_string(haploid) + " haploid" : "";
    if (polyploid > 0) kinds += (kinds.empty() ? "" : " and ") + std::to_string(polyploid) + " polyploid";
    return ": the " + kinds + " calls were not scored (only diploid calls are)";
}

bool checkSiteCapacity(const VcfReadCounts& counts, const VcfImportOptions& options, const VcfReader& reader,
                       ImportFault& fault) {
    if (counts.snpSites == 0 && options.region.empty() && options.targetsPath.empty())
        return fail(fault, IMPORT_BAD_INPUT, "no SNP was found in " + options.vcfPath);
    std::string foreignContig = counts.snpSites == 0 ? indexOnlyContig(reader, options.vcfPath) : "";
    if (!foreignContig.empty())
        return fail(fault, IMPORT_BAD_INPUT,
                    "no SNP was found in " + options.vcfPath + " at the positions asked for, and its index names the "
                    "contig " + foreignContig + ", which the VCF's header does not: the index is of another file; "
                    "index the VCF again (tabix -f -p vcf FILE, or bcftools index -f FILE)");
    if (counts.snpSites == 0)
        return fail(fault, IMPORT_BAD_INPUT,
                    "no SNP was found in " + options.vcfPath + " at the positions asked for; its contigs: " +
                        contigList(vcfContigNames(reader)));
    if (counts.sitesKept == 0)
        return fail(fault, IMPORT_BAD_INPUT,
                    "none of the " + std::to_string(counts.snpSites) + " SNPs found passes the site filters (" +
                        filteredList(counts, options.filters) + ")" + unscoredCalls(counts.callsFound));
    // Sites kept whose every call is missing give no frequency at all: a report of such data
    // would read as a result.
    if (counts.calls[static_cast<int>(CallKind::Diploid)] == 0)
        return fail(fault, IMPORT_BAD_INPUT,
                    "every call of the " + std::to_string(counts.sitesKept) + " SNP site" +
                        (counts.sitesKept == 1 ? "" : "s") + " kept is missing" + unscoredCalls(counts.calls));
    return true;
}

// Cut to fit the title line with its line feed, at a character boundary of UTF-8 text.
std::string fitTitle(std::string title) {
    std::size_t limit = TITLE_MAX - 1;
    if (title.size() <= limit) return title;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
    title.resize(cut);
    return title;
}

// A file name, a region or a contig may hold a line feed, which would end the title line early
// and leave a file the program refuses, or another control byte: each becomes '?'.
std::string printable(std::string text) {
    for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    return text;
}

std::string defaultTitle(const VcfImportOptions& options, const ImportedSites& sites, std::size_t nRecords) {
    std::string where = !options.region.empty()        ? options.region
                        : !options.targetsPath.empty() ? "targets " +
                                                             std::filesystem::path(options.targetsPath).filename().string()
                                                       : sites.contig;
    return printable(std::filesystem::path(options.vcfPath).filename().string() + ", " + where + ", " +
                     std::to_string(nRecords) + (nRecords == 1 ? " sample" : " samples"));
}

bool runImport(const VcfImportOptions& options, ImportFault& fault, std::FILE* messages) {
    std::string region;
    if (!checkOptions(options, fault) || !checkRegion(options.region, region, fault) ||
        !checkOutputPath(options, fault))
        return false;
    const std::string loose = looseMissingWarning(options.filters);
    if (!loose.empty()) std::fprintf(messages, "zelvora: %s\n", loose.c_str());
    VcfCalls calls;
    VcfCallsRequest request{options.vcfPath, options.populationMapPath, region, options.targetsPath};
    if (!openVcfCalls(request, calls, fault, checkMapCapacity)) return false;
    ImportedSites sites;
    VcfReadCounts counts;
    SiteSink keep = [&sites](const VcfSite& site, ImportFault& siteFault) { return keepForInput(site, sites, siteFault); };
    calls.reader.progress = options.progress;
    if (!readVcfSites(calls.reader, options.vcfPath, calls.samples.column, options.filters, keep, counts, fault) ||
        !checkSiteCapacity(counts, options, calls.reader, fault))
        return false;

    std::size_t nRecords = calls.samples.column.size();
    std::string title = fitTitle(options.title ? *options.title : defaultTitle(options, sites, nRecords));
    if (!writeInputFile(options.outputPath, title, calls.samples.population, sites, fault)) return false;
    const ReadSummary summary{counts, options.filters, static_cast<long long>(nRecords),
                              static_cast<int>(calls.map.populationNames.size()), calls.samples.samplesLeftOut,
                              calls.reader};
    endProgressLine(); // the reading's line, drawn on a terminal
    printImportSummary(options.outputPath, sites.contig, summary, messages);
    return true;
}

// A whole VCF read on threads; what that way does not decide for certain is read again the one
// way, from the start, which then says what it is.
bool readSitesOnThreads(const VcfImportOptions& options, VcfRunSites& run, SiteSink& keep, ImportFault& fault) {
    const std::vector<int>& columns = run.calls.samples.column;
    run.readOnThreads = readVcfSitesInParallel(run.calls.reader, columns, options.filters, keep, run.counts,
                                               options.threads) == ParallelRead::Read;
    if (run.readOnThreads) return true;
    run.counts = VcfReadCounts{};
    keep = collectSites(run.sites, columns.size());
    return openVcf(options.vcfPath, SiteSelection{}, run.calls.reader, fault);
}

bool readRunSites(const VcfImportOptions& options, VcfRunSites& run, ImportFault& fault,
                  const ShareReading* share = nullptr) {
    std::string region;
    if (!checkOptions(options, fault) || !checkRegion(options.region, region, fault)) return false;
    VcfCallsRequest request{options.vcfPath, options.populationMapPath, region, options.targetsPath};
    run.calls.reader.threads = options.threads;
    if (!openVcfCalls(request, run.calls, fault, checkMapCapacity, share != nullptr ? &share->regionsPath : nullptr))
        return false;
    SiteSink keep = collectSites(run.sites, run.calls.samples.column.size());
    run.calls.reader.progress = options.progress;
    if (share != nullptr) run.headerDigest = vcfHeaderDigest(run.calls.reader, options.vcfPath);
    // A share is read through its regions, the one way.
    if (share == nullptr && readsInParallel(run.calls.reader, options.threads) &&
        !readSitesOnThreads(options, run, keep, fault))
        return false;
    if (!run.readOnThreads && (share == nullptr || !share->empty) &&
        !readVcfSites(run.calls.reader, options.vcfPath, run.calls.samples.column, options.filters, keep, run.counts,
                      fault))
        return false;
    if (share == nullptr && !checkSiteCapacity(run.counts, options, run.calls.reader, fault)) return false;
    // Windows end where their contig does.
    run.sites.contigLengths.assign(run.sites.contigNames.size(), 0);
    for (std::size_t c = 1; c < run.sites.contigNames.size(); ++c)
        run.sites.contigLengths[c] = vcfContigLength(run.calls.reader, run.sites.contigNames[c]);
    return true;
}

} // namespace

bool readVcfForRun(const VcfImportOptions& options, VcfRunSites& run, ImportFault& fault) {
    // As for an import: every message is one of ours, htslib's own log stays unsaid.
    htsLogLevel logLevel = hts_get_log_level();
    hts_set_log_level(HTS_LOG_OFF);
    bool read = readRunSites(options, run, fault);
    hts_set_log_level(logLevel);
    return read;
}

bool readVcfShareForRun(const VcfImportOptions& options, const ShareReading& share, VcfRunSites& run,
                        ImportFault& fault) {
    htsLogLevel logLevel = hts_get_log_level();
    hts_set_log_level(HTS_LOG_OFF);
    bool read = readRunSites(options, run, fault, &share);
    hts_set_log_level(logLevel);
    return read;
}

std::string runTitle(const VcfImportOptions& options, const CollectedSites& sites, std::size_t nSamples) {
    const std::size_t nContigs = sites.contigNames.size() - 1;
    std::string where = !options.region.empty()      ? options.region
                        : !options.targetsPath.empty() ? "targets " +
                                                             std::filesystem::path(options.targetsPath).filename().string()
                        : nContigs == 1                 ? sites.contigNames[1]
                                                        : std::to_string(nContigs) + " contigs";
    return fitTitle(printable(std::filesystem::path(options.vcfPath).filename().string() + ", " + where + ", " +
                              std::to_string(nSamples) + (nSamples == 1 ? " sample" : " samples")));
}

TitleEnds runTitleEnds(const std::string& vcfPath, std::size_t nSamples) {
    return {printable(std::filesystem::path(vcfPath).filename().string()) + ", ",
            ", " + std::to_string(nSamples) + (nSamples == 1 ? " sample" : " samples")};
}

std::string titleOfEnds(const TitleEnds& ends, const std::string& where) {
    return fitTitle(ends.head + printable(where) + ends.tail);
}

bool isVcfFile(const std::string& path) {
    htsLogLevel logLevel = hts_get_log_level();
    hts_set_log_level(HTS_LOG_OFF);
    bool vcf = false;
    if (htsFile* file = hts_open(path.c_str(), "r")) {
        const htsFormat* format = hts_get_format(file);
        vcf = format->format == ::vcf || format->format == ::bcf;
        hts_close(file);
    }
    hts_set_log_level(logLevel);
    return vcf;
}

bool isSingleLineTitle(const std::string& title) { return title.find_first_of("\r\n") == std::string::npos; }

int importVcf(const VcfImportOptions& options, std::FILE* messages) {
    // Every message is one of ours, one "zelvora: " line: htslib's own log lines (its warnings
    // about a contig missing from the header, its errors behind a fault we report) stay unsaid.
    htsLogLevel logLevel = hts_get_log_level();
    hts_set_log_level(HTS_LOG_OFF);
    ImportFault fault;
    bool imported = runImport(options, fault, messages);
    hts_set_log_level(logLevel);
    if (imported) return IMPORT_COMPLETED;
    endProgressLine();
    std::fprintf(messages, "zelvora: %s\n", shownText(fault.text).c_str());
    return fault.status;
}

} // namespace zelvora
