/*
 * Sorts a record into one kind from its allele strings alone and, for a SNP, gives the base of
 * each allele index. The tests run from symbolic to length to letters, and each relies on the
 * earlier ones having ruled their cases out.
 */
#include "vcf/record_alleles.hpp"

#include <cstring>

namespace zelvora {

namespace {

// The base of a one-letter allele, or N_BASES for anything else (N, IUPAC codes, '*').
AlleleBase nucleotideOf(char letter) {
    switch (letter) {
    case 'A': case 'a': return BASE_A;
    case 'C': case 'c': return BASE_C;
    case 'G': case 'g': return BASE_G;
    case 'T': case 't': return BASE_T;
    default: return N_BASES;
    }
}

bool isSpanningDeletion(const char* allele) { return std::strcmp(allele, "*") == 0; }

// <DEL>, <NON_REF>, <*>, breakends such as G]17:198982] and single breakends .A / A.
bool isSymbolic(const char* allele) {
    std::size_t length = std::strlen(allele);
    if (allele[0] == '<' || std::strpbrk(allele, "[]") != nullptr) return true;
    return length > 1 && (allele[0] == '.' || allele[length - 1] == '.');
}

} // namespace

// Symbolic alleles go first because their text has a length of its own: REF A with ALT <DEL> would
// otherwise pass for an indel. '*' is left out of the length test, so REF A with ALT G,* ends as a
// SNP with bases A, G and gap.
RecordAlleles classifyAlleles(const char* const* alleles, int nAllele) {
    RecordAlleles result{RecordKind::Other, {}};
    if (nAllele < 1) return result;
    for (int k = 1; k < nAllele; ++k)
        if (isSymbolic(alleles[k])) return result.kind = RecordKind::Symbolic, result;

    std::size_t refLength = std::strlen(alleles[0]);
    for (int k = 1; k < nAllele; ++k)
        if (!isSpanningDeletion(alleles[k]) && std::strlen(alleles[k]) != refLength)
            return result.kind = RecordKind::Indel, result;
    if (refLength > 1) return result.kind = RecordKind::Mnp, result;
    // Also keeps the loop below from writing past the end of `base`.
    if (refLength == 0 || nAllele > MAX_SNP_ALLELES) return result;

    for (int k = 0; k < nAllele; ++k) {
        // '*' stands for a gap only as an ALT; as REF it is no nucleotide and the record stays
        // Other.
        AlleleBase base = k > 0 && isSpanningDeletion(alleles[k]) ? BASE_GAP : nucleotideOf(alleles[k][0]);
        if (base == N_BASES) return result;
        result.base[k] = base;
    }
    result.kind = RecordKind::Snp;
    return result;
}

const char* recordKindName(RecordKind kind, long long count) {
    bool one = count == 1;
    switch (kind) {
    case RecordKind::Snp: return one ? "SNP" : "SNPs";
    case RecordKind::Indel: return one ? "indel" : "indels";
    case RecordKind::Symbolic: return one ? "symbolic allele" : "symbolic alleles";
    case RecordKind::Mnp: return one ? "MNP" : "MNPs";
    case RecordKind::Other: return one ? "other (a base not A, C, G, T or *)" : "others (a base not A, C, G, T or *)";
    }
    return "";
}

} // namespace zelvora
