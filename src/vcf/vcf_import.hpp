// zelvora import-vcf: from a VCF or BCF and a population map to an input file of this program.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "vcf/import_fault.hpp"
#include "vcf/site_collection.hpp"
#include "vcf/vcf_calls.hpp"
#include "vcf/detail/vcf_sites.hpp"
#include "vcf/site_filters.hpp"

namespace zelvora {

struct VcfImportOptions {
    std::string vcfPath;
    std::string populationMapPath;
    std::string outputPath;
    std::string region;                // CHR[:FROM-TO]; empty: every record
    std::string targetsPath;           // a file of CHR<TAB>POS or CHR<TAB>FROM<TAB>TO lines; empty: none
    std::optional<std::string> title;  // none: "VCF, region, N samples"
    // None by default: an input keeps every SNP record, as it always has, monomorphic ones too.
    SiteFilters filters;
    ReadProgress progress;             // none by default
};

// A given title is written as it is; a line feed or a carriage return would end its line
// early (CR before the LF), so a title holding one is refused.
bool isSingleLineTitle(const std::string& title);

// The sites of a run read straight from VCF, held in memory: every kept SNP of every contig.
struct VcfRunSites {
    VcfCalls calls;
    CollectedSites sites;
    VcfReadCounts counts;
};

// Reads the VCF of options (its outputPath and title unused) for a run, through the import's
// steps and with its refusals, the site filters as given; false with the fault set.
bool readVcfForRun(const VcfImportOptions& options, VcfRunSites& run, ImportFault& fault);

// The report's title of such a run: "VCF, where, N samples", where is the region, the targets
// file, the one contig or the count of contigs; control bytes made '?', cut to the title's room
// (its line feed included).
std::string runTitle(const VcfImportOptions& options, const CollectedSites& sites, std::size_t nSamples);

// True when the file at `path` is, by its content as htslib judges it, a VCF or BCF (plain,
// bgzipped or gzipped); false for anything else, a text input among them, and for a file that
// cannot be opened, which the caller then reports as it would for its own input.
bool isVcfFile(const std::string& path);

// Runs the whole import and returns the exit status. Every message, the summary included,
// goes to `messages` prefixed "zelvora: "; nothing is written unless the import succeeds.
int importVcf(const VcfImportOptions& options, std::FILE* messages = stderr);

} // namespace zelvora
