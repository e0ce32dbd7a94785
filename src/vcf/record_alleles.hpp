// What kind of record a VCF line is, judged by its alleles alone, and the base each allele of
// a SNP stands for.
#pragma once

#include <array>
#include <cstdint>

namespace zelvora {

enum class RecordKind { Snp, Indel, Symbolic, Mnp, Other };

// The bases an allele of a kept record can be: the four nucleotides and the spanning deletion
// '*', which the input format writes as the gap.
enum AlleleBase : std::uint8_t { BASE_A, BASE_C, BASE_G, BASE_T, BASE_GAP, N_BASES };

// Four bases and '*': a record with more alleles repeats one, and is no SNP this program can hold.
inline constexpr int MAX_SNP_ALLELES = 5;

struct RecordAlleles {
    RecordKind kind;
    std::array<AlleleBase, MAX_SNP_ALLELES> base; // per allele index, for a SNP only
};

// REF is allele 0. A SNP has a single-base REF and every ALT a single base or '*'; ALT '.'
// (no allele but REF) is a SNP site where everyone carries REF. Bases are read in either case.
RecordAlleles classifyAlleles(const char* const* alleles, int nAllele);

const char* recordKindName(RecordKind kind, long long count);

} // namespace zelvora
