// The genotype alphabet: which byte is which diploid genotype, and the
// allele copies and heterozygote carriers each genotype contributes.
#pragma once

#include <array>

#include "base/run_data.hpp"

namespace zelvora {

// Codes 1..15 in table order; '.' is the missing mark and not a code.
inline constexpr char GENOTYPE_LETTERS[N_CODES + 2] = " ACGTRYMWSK1234-";
inline constexpr char MISSING_CHAR = '.';

// Classification of one byte of a genotype string.
inline constexpr int UNKNOWN_CHAR = 0;
inline constexpr int MISSING_MARK = N_CODES + 1;

// A 256-entry lookup so that the hot tally loops classify a byte with one load.
inline constexpr std::array<unsigned char, 256> CHAR_CLASS = [] {
    std::array<unsigned char, 256> table{};
    for (int code = 1; code <= N_CODES; ++code)
        table[static_cast<unsigned char>(GENOTYPE_LETTERS[code])] = static_cast<unsigned char>(code);
    table[static_cast<unsigned char>(MISSING_CHAR)] = MISSING_MARK;
    return table;
}();

inline int classifyGenotypeChar(char ch) { return CHAR_CLASS[static_cast<unsigned char>(ch)]; }

// Allele letters of the reports: A C G T and the gap.
inline constexpr char ALLELE_LETTERS[N_ALLELES + 2] = " ACGT-";

// Copies of each allele (A, C, G, T, gap) carried by one individual of each code.
inline constexpr int ALLELE_COPIES[N_CODES + 1][N_ALLELES + 1] = {
    // .  A  C  G  T  -
    {0, 0, 0, 0, 0, 0}, // (unused)
    {0, 2, 0, 0, 0, 0}, // A   A/A
    {0, 0, 2, 0, 0, 0}, // C   C/C
    {0, 0, 0, 2, 0, 0}, // G   G/G
    {0, 0, 0, 0, 2, 0}, // T   T/T
    {0, 1, 0, 1, 0, 0}, // R   A/G
    {0, 0, 1, 0, 1, 0}, // Y   C/T
    {0, 1, 1, 0, 0, 0}, // M   A/C
    {0, 1, 0, 0, 1, 0}, // W   A/T
    {0, 0, 1, 1, 0, 0}, // S   C/G
    {0, 0, 0, 1, 1, 0}, // K   G/T
    {0, 1, 0, 0, 0, 1}, // 1   A/gap
    {0, 0, 1, 0, 0, 1}, // 2   C/gap
    {0, 0, 0, 1, 0, 1}, // 3   G/gap
    {0, 0, 0, 0, 1, 1}, // 4   T/gap
    {0, 0, 0, 0, 0, 2}, // -   gap/gap
};

// 1 where an individual of the code is a heterozygote carrying the allele.
inline constexpr int HETEROZYGOTE_FOR[N_CODES + 1][N_ALLELES + 1] = {
    // .  A  C  G  T  -
    {0, 0, 0, 0, 0, 0}, // (unused)
    {0, 0, 0, 0, 0, 0}, // A
    {0, 0, 0, 0, 0, 0}, // C
    {0, 0, 0, 0, 0, 0}, // G
    {0, 0, 0, 0, 0, 0}, // T
    {0, 1, 0, 1, 0, 0}, // R
    {0, 0, 1, 0, 1, 0}, // Y
    {0, 1, 1, 0, 0, 0}, // M
    {0, 1, 0, 0, 1, 0}, // W
    {0, 0, 1, 1, 0, 0}, // S
    {0, 0, 0, 1, 1, 0}, // K
    {0, 1, 0, 0, 0, 1}, // 1
    {0, 0, 1, 0, 0, 1}, // 2
    {0, 0, 0, 1, 0, 1}, // 3
    {0, 0, 0, 0, 1, 1}, // 4
    {0, 0, 0, 0, 0, 0}, // -
};

} // namespace zelvora
