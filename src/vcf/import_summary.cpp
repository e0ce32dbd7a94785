/*
 * Turns the counts of one finished reading into the "zelvora:" lines, writing to the stream the
 * caller passes and changing none of the counts. The two entry points differ just in their first
 * line, one for a written file and one for a direct run, and both then go through
 * printReadSummary. That function takes its lists from skippedRecords and filteredList, which
 * build them as text and give "none" when nothing was counted. ReadSummary holds references, so
 * the counts, filters and reader must outlive the call.
 */
#include "vcf/import_summary.hpp"

#include "base/run_data.hpp"
#include "vcf/text_lines.hpp"

namespace zelvora {

namespace {

// Just a count of 1 takes the singular, so 0 gives "0 sites" and 1 gives "1 site".
std::string plural(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string skippedRecords(const VcfReadCounts& counts) {
    std::string list;
    for (int kind = 0; kind < N_RECORD_KINDS; ++kind) {
        long long count = counts.records[kind];
        // SNP records are not skipped ones, and a kind that never occurred would only add a "0"
        // entry.
        if (kind == static_cast<int>(RecordKind::Snp) || count == 0) continue;
        list += (list.empty() ? "" : ", ") + std::to_string(count) + " " +
                recordKindName(static_cast<RecordKind>(kind), count);
    }
    return list.empty() ? "none" : list;
}

} // namespace

std::string filteredList(const VcfReadCounts& counts, const SiteFilters& filters) {
    std::string list;
    // Reasons with a zero count leave no trace, and the separator goes in only before a second or
    // later entry.
    auto add = [&list](long long count, const std::string& why) {
        if (count > 0) list += (list.empty() ? "" : ", ") + std::to_string(count) + " " + why;
    };
    char threshold[32];
    // "%g" gives at most six significant digits, so 0.1 prints as "0.1" and the text fits well
    // within 32 bytes.
    std::snprintf(threshold, sizeof threshold, "%g", filters.maxMissing);
    add(counts.filtered[static_cast<int>(FilterReason::Missing)], std::string("with more than ") + threshold + " missing");
    add(counts.filtered[static_cast<int>(FilterReason::Monomorphic)], "monomorphic");
    // The buffer can be used again because the first threshold was already copied into a string.
    std::snprintf(threshold, sizeof threshold, "%g", filters.minMaf);
    add(counts.filtered[static_cast<int>(FilterReason::MinorAllele)],
        std::string("with a minor allele frequency below ") + threshold);
    return list.empty() ? "none" : list;
}

void printReadSummary(const ReadSummary& summary, std::FILE* messages) {
    const VcfReadCounts& counts = summary.counts;
    const VcfReader& reader = summary.reader;
    if (reader.streamed)
        std::fprintf(messages, "zelvora: no index (.tbi or .csi) beside the VCF: the whole file was read\n");
    if (reader.staleIndex)
        std::fprintf(messages, "zelvora: warning: the index is older than the VCF; if the VCF was rewritten since, "
                               "index it again (tabix -f -p vcf FILE, or bcftools index -f FILE)\n");
    if (reader.truncated)
        std::fprintf(messages, "zelvora: warning: the VCF has no end-of-file block and may be cut short; "
                               "the region was read through the index\n");
    std::fprintf(messages, "zelvora: records skipped (not SNPs): %s\n", skippedRecords(counts).c_str());
    // Without filters the line is left out altogether; "none" here means filters were on and
    // removed no site.
    if (filtersAny(summary.filters))
        std::fprintf(messages, "zelvora: SNP sites left out by the filters: %s\n", filteredList(counts, summary.filters).c_str());
    std::fprintf(messages, "zelvora: samples left out (not in the map): %lld\n", summary.samplesLeftOut);
    // These come from `calls`, which covers kept sites only, not `callsFound`. With 5 missing, 2
    // haploid and 1 polyploid the line reads 8 (5, 2, 1).
    long long missing = counts.calls[static_cast<int>(CallKind::Missing)];
    long long haploid = counts.calls[static_cast<int>(CallKind::Haploid)];
    long long polyploid = counts.calls[static_cast<int>(CallKind::Polyploid)];
    std::fprintf(messages, "zelvora: calls written as missing: %lld (%lld missing or half-missing, %lld haploid, "
                 "%lld polyploid)\n", missing + haploid + polyploid, missing, haploid, polyploid);
}

void printImportSummary(const std::string& outputPath, const std::string& contig, const ReadSummary& summary,
                        std::FILE* messages) {
    std::fprintf(messages, "zelvora: wrote %s: %s of %s, %s in %s\n", shownText(outputPath).c_str(),
                 plural(summary.counts.sitesKept, "site", "sites").c_str(), shownText(contig).c_str(),
                 plural(summary.samplesKept, "sample", "samples").c_str(),
                 plural(summary.nPopulations, "population", "populations").c_str());
    printReadSummary(summary, messages);
}

// Sites and contigs come from the caller, not from the summary's counts.
void printRunReadSummary(const std::string& vcfPath, long long nSites, long long nContigs, const ReadSummary& summary,
                         std::FILE* messages) {
    std::fprintf(messages, "zelvora: read %s: %s of %s, %s in %s\n", shownText(vcfPath).c_str(),
                 plural(nSites, "site", "sites").c_str(), plural(nContigs, "contig", "contigs").c_str(),
                 plural(summary.samplesKept, "sample", "samples").c_str(),
                 plural(summary.nPopulations, "population", "populations").c_str());
    printReadSummary(summary, messages);
}

} // namespace zelvora
