// The two-bit calls of one .bed variant, worked on where they lie: counted by code with popcounts
// over 64-bit words (the site filters need no more), and decoded into the run's genotype
// characters a byte of four calls at once, through a table made once per pair of alleles.
// Two bits a sample, four samples a byte from the lowest bits: 00 two copies of allele 1,
// 01 missing, 10 one of each, 11 two of allele 2.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vcf/record_alleles.hpp"
#include "vcf/site_filters.hpp"

namespace zelvora {

// A stretch of mapped samples whose .fam positions follow one another: its calls are one run of
// bits in the variant's bytes.
struct SampleRun {
    std::size_t first;  // the first mapped sample of the stretch
    std::size_t count;
    unsigned column;    // its position in the .fam
};

// The stretches of the mapped samples, `column` giving each one's position in the .fam.
std::vector<SampleRun> sampleRuns(const std::vector<int>& column);

// The mapped samples' calls of one variant, by code (00, 01, 10, 11).
using CodeCounts = std::array<long long, 4>;

// Counts the codes of the mapped samples in `bytes`, the variant's calls. Reads up to 7 bytes past
// the variant's last byte (their bits are masked off): the caller's buffer has them.
CodeCounts countCodes(const unsigned char* bytes, const std::vector<SampleRun>& runs);

// What each code means at one variant, and every byte's four genotype characters as one word.
struct CallTable {
    std::array<char, 4> genotypeOfCode;
    std::array<bool, 4> calledOfCode;
    std::array<std::uint32_t, 256> fourOfByte;
};

// The table of a SNP whose alleles were classified as [allele 2, allele 1]; a variant whose allele
// 1 is "0" or "." (none) has allele 2 only, and a call of the absent allele is missing.
CallTable callTable(const RecordAlleles& alleles, bool hasAllele1);

// The alleles the codes counted make, as the genotype characters' count would give them.
SiteAlleles allelesOfCodes(const CodeCounts& counts, const CallTable& table);

// The mapped samples' calls written as genotype characters to out[0 .. mapped samples - 1].
void decodeCalls(const unsigned char* bytes, const std::vector<SampleRun>& runs, const CallTable& table, char* out);

} // namespace zelvora
