// One sample's call at a kept site, as the input format's genotype character.
#pragma once

#include <cstdint>

#include "vcf/record_alleles.hpp"

namespace zelvora {

// Why a call became the missing mark; Diploid means it did not.
enum class CallKind { Diploid, Missing, Haploid, Polyploid };

struct GenotypeCall {
    CallKind kind;
    char genotype;  // a genotype code letter, or the missing mark
    int badAllele;  // an allele index past the record's alleles, or -1
};

// The genotype code of an unordered pair of bases: A C G T, the IUPAC pairs R Y M W S K,
// a base with the gap 1 2 3 4, and the gap twice '-'.
char genotypeOfPair(AlleleBase first, AlleleBase second);

// `values` is the sample's GT vector as htslib gives it: `width` slots, padded with the
// vector end. Phase is ignored. A call with any missing allele is missing; one of another
// ploidy than two is written as missing and reported as such. A lone '.' is a missing call,
// whatever ploidy it was written in.
GenotypeCall decodeCall(const std::int32_t* values, int width, const RecordAlleles& alleles, int nAllele);

} // namespace zelvora
