#include "vcf/genotype_call.hpp"

#include <htslib/vcf.h>

#include "base/genotype_codes.hpp"

namespace zelvora {

namespace {

// Rows and columns in AlleleBase order: A C G T and the gap.
constexpr char PAIR_GENOTYPE[N_BASES][N_BASES] = {
    //  A    C    G    T    *
    {'A', 'M', 'R', 'W', '1'}, // A
    {'M', 'C', 'S', 'Y', '2'}, // C
    {'R', 'S', 'G', 'K', '3'}, // G
    {'W', 'Y', 'K', 'T', '4'}, // T
    {'1', '2', '3', '4', '-'}, // *
};

} // namespace

char genotypeOfPair(AlleleBase first, AlleleBase second) { return PAIR_GENOTYPE[first][second]; }

GenotypeCall decodeCall(const std::int32_t* values, int width, const RecordAlleles& alleles, int nAllele) {
    GenotypeCall call{CallKind::Missing, MISSING_CHAR, -1};
    int ploidy = 0;
    int called = 0;
    int allele[2] = {0, 0};
    for (; ploidy < width && values[ploidy] != bcf_int32_vector_end; ++ploidy) {
        // A BCF writer may leave the plain integer missing value in place of the GT one.
        if (values[ploidy] == bcf_int32_missing || bcf_gt_is_missing(values[ploidy])) continue;
        int index = bcf_gt_allele(values[ploidy]);
        if (index < 0) continue;
        if (index >= nAllele) call.badAllele = index;
        if (called < 2) allele[called] = index;
        ++called;
    }
    if (call.badAllele >= 0 || called == 0) return call;
    if (ploidy == 1) return call.kind = CallKind::Haploid, call;
    if (ploidy > 2) return call.kind = CallKind::Polyploid, call;
    if (called < 2) return call; // half-missing
    call.kind = CallKind::Diploid;
    call.genotype = genotypeOfPair(alleles.base[allele[0]], alleles.base[allele[1]]);
    return call;
}

} // namespace zelvora
