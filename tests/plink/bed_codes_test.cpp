// The two-bit calls counted by popcounts and decoded a byte at once agree with a call-by-call
// reading of the same bytes, for every way the mapped samples can lie in the .fam: stretches that
// start and end inside a byte and inside a 64-bit word, samples out of order, samples left out,
// counts that are no multiple of four or of 32; and the filters' alleles from the counted codes
// are those of the decoded characters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plink/detail/bed_codes.hpp"

namespace zelvora {
namespace {

unsigned codeAt(const std::vector<unsigned char>& bytes, unsigned column) {
    return (bytes[column / 4] >> (2 * (column % 4))) & 3u;
}

// One variant's bytes for `nFam` samples, random codes, with the slack the count reads past them.
std::vector<unsigned char> randomVariant(unsigned nFam, std::uint32_t& state) {
    std::vector<unsigned char> bytes((nFam + 3) / 4 + 8, 0);
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        state = state * 1103515245u + 12345u;
        bytes[k] = static_cast<unsigned char>(state >> 16);
    }
    // Bits past the last sample are left as they come: a count must not see them.
    return bytes;
}

struct Layout {
    const char* name;
    unsigned nFam;
    std::vector<int> column; // per mapped sample, its place in the .fam
};

std::vector<int> range(int from, int to, int step = 1) {
    std::vector<int> columns;
    for (int c = from; step > 0 ? c < to : c > to; c += step) columns.push_back(c);
    return columns;
}

std::vector<Layout> layouts() {
    std::vector<Layout> list;
    for (unsigned n : {1u, 3u, 4u, 5u, 31u, 32u, 33u, 63u, 64u, 65u, 130u})
        list.push_back({"every sample in order", n, range(0, static_cast<int>(n))});
    list.push_back({"in reverse", 70, range(69, -1, -1)});
    list.push_back({"a stretch inside one byte", 40, range(1, 3)});
    list.push_back({"a stretch across a word's end", 100, range(29, 37)});
    list.push_back({"a long stretch from an odd place", 300, range(3, 297)});
    std::vector<int> twoStretches = range(50, 90);
    for (int c : range(2, 45)) twoStretches.push_back(c);
    list.push_back({"two stretches, the later first", 97, twoStretches});
    list.push_back({"every third sample", 101, range(0, 101, 3)});
    return list;
}

TEST(BedCodes, CountAndDecodeAgreeWithACallByCallReading) {
    std::uint32_t state = 99;
    const RecordAlleles alleles{RecordKind::Snp, {BASE_G, BASE_A, BASE_A, BASE_A, BASE_A}}; // allele 2 G, allele 1 A
    for (const Layout& layout : layouts())
        for (bool hasAllele1 : {true, false})
            for (int draw = 0; draw < 20; ++draw) {
                const std::vector<unsigned char> bytes = randomVariant(layout.nFam, state);
                const CallTable table = callTable(alleles, hasAllele1);
                const std::vector<SampleRun> runs = sampleRuns(layout.column);
                CodeCounts expected{};
                std::string expectedCalls;
                for (int column : layout.column) {
                    const unsigned code = codeAt(bytes, static_cast<unsigned>(column));
                    ++expected[code];
                    expectedCalls += table.genotypeOfCode[code];
                }
                EXPECT_EQ(countCodes(bytes.data(), runs), expected) << layout.name << ", " << layout.nFam;
                std::string calls(layout.column.size(), '?');
                decodeCalls(bytes.data(), runs, table, calls.data());
                EXPECT_EQ(calls, expectedCalls) << layout.name << ", " << layout.nFam;
                const SiteAlleles fromCodes = allelesOfCodes(expected, table);
                const SiteAlleles fromCalls = countAlleles(calls);
                EXPECT_EQ(fromCodes.nCalled, fromCalls.nCalled) << layout.name;
                EXPECT_EQ(fromCodes.nMissing, fromCalls.nMissing) << layout.name;
                EXPECT_EQ(fromCodes.copies, fromCalls.copies) << layout.name;
            }
}

} // namespace
} // namespace zelvora
