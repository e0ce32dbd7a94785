// PLINK 1 binary genotypes read for a run: DATA.bed (SNP-major, two bits a call) with DATA.bim
// (one variant a line) and DATA.fam (one sample a line) beside it, decoded straight into the
// genotype characters a VCF run holds, through the same site filters, so that the same
// genotypes give the same report and tables whichever file they come from.
#pragma once

#include <string>

#include "vcf/import_fault.hpp"
#include "vcf/site_filters.hpp"
#include "vcf/vcf_import.hpp"

namespace zelvora {

// The three files of a set, named from the .bed's name (DATA.bed: DATA.bim, DATA.fam).
struct BedFileSet {
    std::string bed;
    std::string bim;
    std::string fam;
};

BedFileSet bedFileSet(const std::string& bedPath);

// The map word that takes each sample's population from the .fam's first column (its family ID).
inline constexpr const char* POPULATIONS_FROM_FAM = "fam";

// True when `path` starts as a PLINK 1 .bed does (its first two magic bytes), or is named *.bed
// with the .bim or .fam of a set beside it: the run reads it as PLINK genotypes and says what is
// wrong with it, rather than reading it as a text input.
bool isBedInput(const std::string& path);

struct BedRequest {
    std::string bedPath;
    std::string populationMapPath; // SAMPLE<TAB>POPULATION by the .fam's sample IDs, or "fam"
    SiteFilters filters;
    // Part `part` of `nParts` of a split run reads only its share of the variants, the .bim's
    // floor((part - 1) V / nParts) + 1 to floor(part V / nParts) of its V, seeking to their bytes of
    // the .bed; 0: every variant.
    int part = 0;
    int nParts = 0;
    int threads = 1;  // the read's threads: the same sites and characters on any number
};

// Reads the set into `run` as a VCF run's sites are held (its samples in the map's order, its SNPs
// in the .bim's order, the other variants counted by kind); false with the fault set.
// Refused, naming the file and line: a .bim or .fam line without its six fields, a position below
// 1, a .bed without the magic bytes or in the sample-major layout, a .bed whose size is not what
// the .bim's variants and the .fam's samples make, a sample of the map missing from the .fam.
// A share may hold no site and is not refused for it; its span and the digest of the .bim and
// .fam (and the .bed's size), which every part reads alike, are left in `run`.
bool readBedForRun(const BedRequest& request, VcfRunSites& run, ImportFault& fault);

} // namespace zelvora
