#include "vcf/genotype_call.hpp"

#include <gtest/gtest.h>

#include <htslib/vcf.h>

#include <vector>

#include "base/genotype_codes.hpp"

namespace zelvora {
namespace {

// Every pair of bases becomes the code that carries exactly those two gene copies, in
// either order: the code table of the reader is the reference.
TEST(GenotypeCall, PairCodeCarriesThePairsCopies) {
    for (int first = 0; first < N_BASES; ++first)
        for (int second = 0; second < N_BASES; ++second) {
            char genotype = genotypeOfPair(AlleleBase(first), AlleleBase(second));
            int code = classifyGenotypeChar(genotype);
            ASSERT_GE(code, 1) << first << " " << second;
            ASSERT_LE(code, N_CODES) << first << " " << second;
            int expected[N_ALLELES + 1] = {};
            ++expected[first + 1]; // AlleleBase order is the reports' allele order A C G T gap
            ++expected[second + 1];
            for (int k = 1; k <= N_ALLELES; ++k)
                EXPECT_EQ(ALLELE_COPIES[code][k], expected[k]) << genotype << " allele " << k;
        }
}

struct CallCase {
    std::vector<std::int32_t> values; // as htslib gives them, vector end included
    CallKind kind;
    char genotype;
    int badAllele;
};

TEST(GenotypeCall, DecodesEveryShapeOfCall) {
    const char* alleles[] = {"C", "T", "*"};
    RecordAlleles record = classifyAlleles(alleles, 3);
    const std::int32_t end = bcf_int32_vector_end;
    const CallCase cases[] = {
        {{bcf_gt_unphased(0), bcf_gt_unphased(0), end}, CallKind::Diploid, 'C', -1},
        {{bcf_gt_unphased(1), bcf_gt_phased(0), end}, CallKind::Diploid, 'Y', -1},
        {{bcf_gt_unphased(0), bcf_gt_phased(2), end}, CallKind::Diploid, '2', -1},
        {{bcf_gt_unphased(2), bcf_gt_unphased(2), end}, CallKind::Diploid, '-', -1},
        {{bcf_gt_missing, bcf_gt_missing, end}, CallKind::Missing, '.', -1},
        {{bcf_gt_missing, bcf_gt_unphased(1), end}, CallKind::Missing, '.', -1},
        {{bcf_gt_missing, end, end}, CallKind::Missing, '.', -1},           // a lone '.'
        {{bcf_int32_missing, bcf_int32_missing, end}, CallKind::Missing, '.', -1},
        {{end, end, end}, CallKind::Missing, '.', -1},                      // no call at all
        {{bcf_gt_unphased(1), end, end}, CallKind::Haploid, '.', -1},
        {{bcf_gt_unphased(0), bcf_gt_unphased(1), bcf_gt_unphased(1)}, CallKind::Polyploid, '.', -1},
        {{bcf_gt_unphased(0), bcf_gt_unphased(3), end}, CallKind::Missing, '.', 3},
    };
    for (const CallCase& c : cases) {
        GenotypeCall call = decodeCall(c.values.data(), 3, record, 3);
        EXPECT_EQ(call.kind, c.kind) << c.values[0] << " " << c.values[1];
        EXPECT_EQ(call.genotype, c.genotype) << c.values[0] << " " << c.values[1];
        EXPECT_EQ(call.badAllele, c.badAllele) << c.values[0] << " " << c.values[1];
    }
}

} // namespace
} // namespace zelvora
