// The one reader of VCF sites: the selected records of a VCF, each SNP decoded into one genotype
// character of the input format per mapped sample, filtered, and handed to a sink. The importer
// writes what it is handed as an input file; a run keeps it in memory.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vcf/genotype_call.hpp"
#include "vcf/import_fault.hpp"
#include "vcf/record_alleles.hpp"
#include "vcf/site_filters.hpp"
#include "vcf/vcf_reader.hpp"

struct bcf_hdr_t;
struct bcf1_t;

namespace zelvora {

inline constexpr int N_RECORD_KINDS = static_cast<int>(RecordKind::Other) + 1;
inline constexpr int N_CALL_KINDS = static_cast<int>(CallKind::Polyploid) + 1;

// One kept SNP site, valid while the sink is called.
struct VcfSite {
    std::string_view contig;
    long long pos;               // the record's POS, from 1
    std::string_view genotypes;  // one genotype character per mapped sample, in the order asked
};

// Called once per kept site in the VCF's order; returns false, with the fault set, to stop.
using SiteSink = std::function<bool(const VcfSite& site, ImportFault& fault)>;

// What the reading found, for the summary.
struct VcfReadCounts {
    long long snpSites = 0;                              // SNP records found, kept or not
    long long sitesKept = 0;                             // handed to the sink
    std::array<long long, N_RECORD_KINDS> records{};     // records read, by kind
    std::array<long long, N_CALL_KINDS> calls{};         // calls of the kept sites, by kind
    std::array<long long, N_CALL_KINDS> callsFound{};    // calls of every SNP site found, by kind
    std::array<long long, N_FILTER_REASONS> filtered{};  // SNP sites left out, by reason
};

// Reads every selected record. `sampleColumn` gives, per mapped sample in the order wanted,
// its column in the VCF. A SNP record passing `filters` goes to `sink`; any other is counted by
// kind. Refused: a call with an allele the record does not have, a record whose sample columns
// do not fit the header, a GT that is no genotype, a POS past htslib's range, a damaged block,
// and a record htslib cannot read.
bool readVcfSites(VcfReader& reader, const std::string& path, const std::vector<int>& sampleColumn,
                  const SiteFilters& filters, const SiteSink& sink, VcfReadCounts& counts, ImportFault& fault);

// htslib's genotype buffer, kept from record to record and freed with the C allocator that grows it.
struct GenotypeBuffer {
    std::int32_t* values = nullptr;
    int capacity = 0;
    GenotypeBuffer() = default;
    ~GenotypeBuffer();
    GenotypeBuffer(const GenotypeBuffer&) = delete;
    GenotypeBuffer& operator=(const GenotypeBuffer&) = delete;
};

// One SNP record's genotype characters, one per mapped sample, with its calls counted by kind,
// as readVcfSites takes them from the record htslib read (refusing what it refuses).
bool readGenotypes(const bcf_hdr_t* header, bcf1_t* record, const RecordAlleles& alleles,
                   const std::vector<int>& sampleColumn, GenotypeBuffer& gt, std::array<long long, N_CALL_KINDS>& calls,
                   std::string& genotypes, ImportFault& fault);

// The calls of the mapped samples from a record's GT values as htslib gives them (`width` per
// sample of the VCF, padded with the vector end): genotypes[i] for sampleColumn[i], the calls
// added by kind to `calls`. Returns -1, or the first mapped sample whose call names an allele the
// record does not have (that allele in badAllele).
int decodeGenotypeValues(const std::int32_t* values, int width, const RecordAlleles& alleles, int nAllele,
                         const std::vector<int>& sampleColumn, std::array<long long, N_CALL_KINDS>& calls,
                         char* genotypes, int& badAllele);

// The sites of an input file: one contig, positions that fit the input's numbers, and per site
// one genotype character per output record.
struct ImportedSites {
    std::string contig;
    std::vector<int> sitePos;         // the kept sites' VCF POS
    std::vector<std::string> column;  // per kept site, one genotype character per output record
};

} // namespace zelvora
