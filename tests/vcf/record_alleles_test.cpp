#include "vcf/record_alleles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvora {
namespace {

struct AlleleCase {
    std::vector<const char*> alleles; // REF first
    RecordKind kind;
    std::string bases; // per allele for a SNP: A C G T, or * for the gap
};

std::string basesOf(const RecordAlleles& result, int nAllele) {
    std::string letters;
    for (int k = 0; k < nAllele; ++k) letters += "ACGT*"[result.base[k]];
    return letters;
}

TEST(RecordAlleles, KindOfEveryAlleleShape) {
    const AlleleCase cases[] = {
        {{"A", "G"}, RecordKind::Snp, "AG"},
        {{"c", "t"}, RecordKind::Snp, "CT"},             // bases in either case
        {{"G", "A", "T"}, RecordKind::Snp, "GAT"},       // multi-allelic
        {{"T", "A", "C", "G", "*"}, RecordKind::Snp, "TACG*"},
        {{"C", "*"}, RecordKind::Snp, "C*"},             // spanning deletion
        {{"A"}, RecordKind::Snp, "A"},                   // ALT '.': REF only
        {{"AT", "A"}, RecordKind::Indel, ""},
        {{"A", "AT"}, RecordKind::Indel, ""},
        {{"A", "C", "AT"}, RecordKind::Indel, ""},       // a SNP allele beside an indel
        {{"AC", "GT"}, RecordKind::Mnp, ""},
        {{"AC", "GT", "*"}, RecordKind::Mnp, ""},
        {{"A", "<DEL>"}, RecordKind::Symbolic, ""},
        {{"A", "<NON_REF>"}, RecordKind::Symbolic, ""},
        {{"A", "C", "<*>"}, RecordKind::Symbolic, ""},
        {{"G", "G]17:198982]"}, RecordKind::Symbolic, ""},
        {{"G", ".G"}, RecordKind::Symbolic, ""},         // single breakend
        {{"N", "A"}, RecordKind::Other, ""},
        {{"A", "R"}, RecordKind::Other, ""},             // IUPAC code as ALT
        {{"*", "A"}, RecordKind::Other, ""},
        {{"A", "C", "G", "T", "*", "C"}, RecordKind::Other, ""}, // more alleles than bases
    };
    for (const AlleleCase& c : cases) {
        int nAllele = static_cast<int>(c.alleles.size());
        RecordAlleles result = classifyAlleles(c.alleles.data(), nAllele);
        std::string label = c.alleles[0] + std::string(nAllele > 1 ? std::string(" ") + c.alleles[1] : "");
        EXPECT_EQ(result.kind, c.kind) << label;
        if (c.kind == RecordKind::Snp) {
            EXPECT_EQ(basesOf(result, nAllele), c.bases) << label;
        }
    }
}

} // namespace
} // namespace zelvora
