// The variants of a PLINK set read for a run, in two passes over the .bed. The first goes through
// the .bim in order and judges each SNP's filters from its two-bit codes, counted where they lie;
// the second writes the kept SNPs' genotype characters, each block of the run's sites on a thread
// of its own. The sites' order is the .bim's and every character is the same for every number of
// threads. Only kept sites are decoded, and no site is held twice.
#pragma once

#include <cstddef>
#include <string>

#include "vcf/import_fault.hpp"
#include "vcf/site_filters.hpp"
#include "vcf/vcf_import.hpp"

namespace zelvora {

// Where the variants are: the open .bed (its size checked against the .bim and the .fam), and the
// files' names for the messages.
struct BedSource {
    int bedDescriptor = -1;
    std::string bedPath;
    std::string bimPath;
    long long nVariants = 0;       // the .bim's variant lines
    std::size_t nFamSamples = 0;   // the .fam's samples
    // The variants read, [firstRead, endRead) counted from 0 (a part's share; -1: to the last).
    // Every .bim line is checked all the same; no byte of the .bed outside them is read.
    long long firstRead = 0;
    long long endRead = -1;
};

// Reads the variants into `run` (its samples mapped already), counting them by kind and by
// filter as a VCF's records are; false with the fault set: a .bim line without its six fields
// or with a position below 1, a .bim or .bed that changed while it was read.
bool readBedVariants(const BedSource& source, const SiteFilters& filters, int threads, VcfRunSites& run,
                     ImportFault& fault);

} // namespace zelvora
