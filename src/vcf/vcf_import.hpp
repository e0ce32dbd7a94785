// zelvora import-vcf: from a VCF or BCF and a population map to an input file of this program.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "vcf/import_fault.hpp"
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
};

// A given title is written as it is; a line feed or a carriage return would end its line
// early (CR before the LF), so a title holding one is refused.
bool isSingleLineTitle(const std::string& title);

// Runs the whole import and returns the exit status. Every message, the summary included,
// goes to `messages` prefixed "zelvora: "; nothing is written unless the import succeeds.
int importVcf(const VcfImportOptions& options, std::FILE* messages = stderr);

} // namespace zelvora
