// The lines a reading of VCF sites leaves on stderr: what was written, and what was left out or
// set missing.
#pragma once

#include <cstdio>
#include <string>

#include "vcf/site_filters.hpp"
#include "vcf/vcf_reader.hpp"
#include "vcf/detail/vcf_sites.hpp"

namespace zelvora {

// What a reading of VCF sites found: the facts every summary gives, whatever it wrote.
struct ReadSummary {
    const VcfReadCounts& counts;
    const SiteFilters& filters;
    long long samplesKept;
    int nPopulations;
    long long samplesLeftOut;
    const VcfReader& reader;
};

// An import's summary: what was written (one contig's sites), then the reading's lines.
void printImportSummary(const std::string& outputPath, const std::string& contig, const ReadSummary& summary,
                        std::FILE* messages);

// The summary of a run read straight from VCF: what was read (sites, contigs, samples and
// populations) in place of what was written, then the same lines as an import's.
void printRunReadSummary(const std::string& vcfPath, long long nSites, long long nContigs, const ReadSummary& summary,
                         std::FILE* messages);

// The lines after the first, which every reading of a VCF prints: the index, the records
// skipped, the sites filtered out (when a filter is on), the samples left out and the calls set
// missing.
void printReadSummary(const ReadSummary& summary, std::FILE* messages);

// The SNP sites left out, by reason: "2 with more than 0.1 missing, 3 monomorphic"; "none".
std::string filteredList(const VcfReadCounts& counts, const SiteFilters& filters);

} // namespace zelvora
