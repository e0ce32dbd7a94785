#include "vcf/import_summary.hpp"

#include "input/tables.hpp"
#include "vcf/text_lines.hpp"

namespace zelvora {

namespace {

std::string plural(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string skippedRecords(const ImportedSites& sites) {
    std::string list;
    for (int kind = 0; kind < N_RECORD_KINDS; ++kind) {
        long long count = sites.records[kind];
        if (kind == static_cast<int>(RecordKind::Snp) || count == 0) continue;
        list += (list.empty() ? "" : ", ") + std::to_string(count) + " " +
                recordKindName(static_cast<RecordKind>(kind), count);
    }
    return list.empty() ? "none" : list;
}

} // namespace

void printImportSummary(const ImportSummary& summary, std::FILE* messages) {
    const ImportedSites& sites = summary.sites;
    std::fprintf(messages, "zelvora: wrote %s: %s of %s, %s in %s\n", shownText(summary.outputPath).c_str(),
                 plural(static_cast<long long>(sites.sitePos.size()), "site", "sites").c_str(),
                 shownText(sites.contig).c_str(),
                 plural(summary.samplesKept, "sample", "samples").c_str(),
                 plural(summary.nPopulations, "population", "populations").c_str());
    if (summary.reader.streamed)
        std::fprintf(messages, "zelvora: no index (.tbi or .csi) beside the VCF: the whole file was read\n");
    if (summary.reader.staleIndex)
        std::fprintf(messages, "zelvora: warning: the index is older than the VCF; if the VCF was rewritten since, "
                               "index it again (tabix -f -p vcf FILE, or bcftools index -f FILE)\n");
    if (summary.reader.truncated)
        std::fprintf(messages, "zelvora: warning: the VCF has no end-of-file block and may be cut short; "
                               "the region was read through the index\n");
    std::fprintf(messages, "zelvora: records skipped (not SNPs): %s\n", skippedRecords(sites).c_str());
    std::fprintf(messages, "zelvora: samples left out (not in the map): %lld\n", summary.samplesLeftOut);
    long long missing = sites.calls[static_cast<int>(CallKind::Missing)];
    long long haploid = sites.calls[static_cast<int>(CallKind::Haploid)];
    long long polyploid = sites.calls[static_cast<int>(CallKind::Polyploid)];
    std::fprintf(messages, "zelvora: calls written as missing: %lld (%lld missing or half-missing, %lld haploid, "
                 "%lld polyploid)\n", missing + haploid + polyploid, missing, haploid, polyploid);
}

} // namespace zelvora
