// The lines an import leaves on stderr: what was written, and what was left out or set missing.
#pragma once

#include <cstdio>
#include <string>

#include "vcf/vcf_reader.hpp"
#include "vcf/vcf_sites.hpp"

namespace zelvora {

struct ImportSummary {
    const std::string& outputPath;
    const ImportedSites& sites;
    long long samplesKept;
    int nPopulations;
    long long samplesLeftOut;
    const VcfReader& reader;
};

void printImportSummary(const ImportSummary& summary, std::FILE* messages);

} // namespace zelvora
