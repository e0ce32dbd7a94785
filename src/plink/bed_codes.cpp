#include "plink/detail/bed_codes.hpp"

#include <bit>
#include <cstring>

#include "vcf/genotype_call.hpp"

namespace zelvora {

namespace {

// The low bit of every two-bit field of a word.
constexpr std::uint64_t LOW_BITS = 0x5555555555555555ULL;
constexpr unsigned SAMPLES_PER_WORD = 32;

// Eight bytes as one word, the first byte in the lowest bits (the .bed's order of samples).
std::uint64_t wordAt(const unsigned char* bytes) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, bytes, sizeof word);
    } else {
        for (unsigned k = 0; k < 8; ++k) word |= static_cast<std::uint64_t>(bytes[k]) << (8 * k);
    }
    return word;
}

// The calls of samples [first, end) of the .fam, codes 01, 10 and 11 added to `counts`: for
// each field, lo and hi are its two bits placed at its low bit. Made twice, for processors with
// the popcount instruction and for those without, and chosen when the program starts: the count
// is most of the filters' cost.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("popcnt", "default")))
#endif
void countStretch(const unsigned char* bytes, unsigned first, unsigned end, CodeCounts& counts) {
    for (unsigned s = first & ~3u; s < end; s += SAMPLES_PER_WORD) {
        std::uint64_t keep = LOW_BITS;
        if (s < first) keep &= ~std::uint64_t{0} << (2 * (first - s));
        if (end - s < SAMPLES_PER_WORD) keep &= (std::uint64_t{1} << (2 * (end - s))) - 1;
        const std::uint64_t word = wordAt(bytes + s / 4);
        const std::uint64_t lo = word & keep;
        const std::uint64_t hi = (word >> 1) & keep;
        counts[1] += std::popcount(lo & ~hi);
        counts[2] += std::popcount(hi & ~lo);
        counts[3] += std::popcount(lo & hi);
    }
}

} // namespace

std::vector<SampleRun> sampleRuns(const std::vector<int>& column) {
    std::vector<SampleRun> runs;
    for (std::size_t i = 0; i < column.size(); ++i) {
        const unsigned col = static_cast<unsigned>(column[i]);
        if (!runs.empty() && runs.back().column + runs.back().count == col)
            ++runs.back().count;
        else
            runs.push_back({i, 1, col});
    }
    return runs;
}

CodeCounts countCodes(const unsigned char* bytes, const std::vector<SampleRun>& runs) {
    CodeCounts counts{};
    long long nSamples = 0;
    for (const SampleRun& run : runs) {
        countStretch(bytes, run.column, run.column + static_cast<unsigned>(run.count), counts);
        nSamples += static_cast<long long>(run.count);
    }
    counts[0] = nSamples - counts[1] - counts[2] - counts[3];
    return counts;
}

CallTable callTable(const RecordAlleles& alleles, bool hasAllele1) {
    const AlleleBase allele2 = alleles.base[0];
    const AlleleBase allele1 = hasAllele1 ? alleles.base[1] : allele2;
    CallTable table{};
    table.genotypeOfCode = {genotypeOfPair(allele1, allele1), '.', genotypeOfPair(allele1, allele2),
                            genotypeOfPair(allele2, allele2)};
    table.calledOfCode = {hasAllele1, false, hasAllele1, true};
    if (!hasAllele1) table.genotypeOfCode[0] = table.genotypeOfCode[2] = '.';
    for (unsigned byte = 0; byte < 256; ++byte) {
        char four[4];
        for (unsigned k = 0; k < 4; ++k) four[k] = table.genotypeOfCode[(byte >> (2 * k)) & 3u];
        std::memcpy(&table.fourOfByte[byte], four, sizeof four);
    }
    return table;
}

SiteAlleles allelesOfCodes(const CodeCounts& counts, const CallTable& table) {
    SiteAlleles alleles;
    for (std::size_t code = 0; code < 4; ++code)
        if (counts[code] != 0) addGenotypeCount(alleles, table.genotypeOfCode[code], counts[code]);
    return alleles;
}

void decodeCalls(const unsigned char* bytes, const std::vector<SampleRun>& runs, const CallTable& table, char* out) {
    for (const SampleRun& run : runs) {
        std::size_t i = run.first;
        const std::size_t end = run.first + run.count;
        unsigned col = run.column;
        // The odd calls before the stretch reaches a byte's first sample, and after its last whole byte.
        for (; i < end && (col & 3u) != 0; ++i, ++col) out[i] = table.genotypeOfCode[(bytes[col >> 2] >> ((col & 3u) << 1)) & 3u];
        for (; i + 4 <= end; i += 4, col += 4) std::memcpy(out + i, &table.fourOfByte[bytes[col >> 2]], 4);
        for (; i < end; ++i, ++col) out[i] = table.genotypeOfCode[(bytes[col >> 2] >> ((col & 3u) << 1)) & 3u];
    }
}

} // namespace zelvora
