// Reading the selected records of a VCF into the sites of an input file.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "vcf/genotype_call.hpp"
#include "vcf/import_fault.hpp"
#include "vcf/record_alleles.hpp"
#include "vcf/vcf_reader.hpp"

namespace zelvora {

inline constexpr int N_RECORD_KINDS = static_cast<int>(RecordKind::Other) + 1;
inline constexpr int N_CALL_KINDS = static_cast<int>(CallKind::Polyploid) + 1;

struct ImportedSites {
    std::string contig;
    std::vector<int> sitePos;         // the kept sites' VCF POS
    std::vector<std::string> column;  // per kept site, one genotype character per output record
    long long snpSites = 0;           // SNP records found, kept or past the capacity
    std::array<long long, N_RECORD_KINDS> records{}; // records read, by kind
    std::array<long long, N_CALL_KINDS> calls{};     // calls of the kept sites, by kind
};

// Reads every selected record. `recordColumn` gives, per output record, the sample's column
// in the VCF. A SNP record is kept, any other is
// counted by kind. Refused: SNPs on a second contig, a POS past the input's numbers, a call
// with an allele the record does not have, and a record htslib cannot read.
bool readVcfSites(VcfReader& reader, const std::string& path, const std::vector<int>& recordColumn,
                  ImportedSites& sites, ImportFault& fault);

} // namespace zelvora
