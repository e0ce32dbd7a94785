// The .bed's bytes of a range of variants, read with one call, and the kept sites' genotypes
// decoded from them on the run's threads.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/run_data.hpp"
#include "plink/detail/bed_codes.hpp"
#include "vcf/import_fault.hpp"

namespace zelvora {

// The .bed's first variant starts after its three magic bytes.
inline constexpr long long BED_HEADER_BYTES = 3;

struct BedBytes {
    int descriptor = -1;
    std::string path;
    long long nVariants = 0;
    std::size_t perVariant = 0;  // bytes a variant: its samples' calls, four a byte
};

// Reads variants [first, first + count) into `out` (count × perVariant bytes); false with the
// fault set when the file could not be read or ends before them.
bool readVariantBytes(const BedBytes& bed, long long first, long long count, unsigned char* out, ImportFault& fault);

// One call table per pair of alleles met, made when first needed (a table is a thousand steps
// to make, more than most variants' calls take) and then shared, read only, by the threads.
struct CallTables {
    static constexpr std::size_t N_KEYS = static_cast<std::size_t>(N_BASES) * N_BASES * 2;
    std::array<std::unique_ptr<CallTable>, N_KEYS> ofKey;
};

// The key of a SNP's table, its alleles classified as [allele 2, allele 1].
std::size_t callTableKey(const RecordAlleles& alleles, bool hasAllele1);
const CallTable& callTableOf(CallTables& tables, std::size_t key, const RecordAlleles& alleles, bool hasAllele1);

// The kept SNPs in site order: per site s from 1 (slot 0 unused), its variant in the .bed (from 0)
// and the key of its call table.
struct KeptVariants {
    std::vector<long long> variant{0};
    std::vector<unsigned char> tableKey{0};
};

// Writes every kept site's characters into `genotypes` (sized here: a block of the run's sites
// at a time, each block on one of `threads` threads); false with the fault set when the .bed
// could not be read.
bool decodeKeptSites(const BedBytes& bed, const KeptVariants& kept, const std::vector<SampleRun>& runs,
                     const CallTables& tables, int threads, SiteGenotypes& genotypes, ImportFault& fault);

} // namespace zelvora
