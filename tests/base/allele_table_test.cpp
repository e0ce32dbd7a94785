/*
 * Checks how buildAlleleTable turns genotype counts into allele frequencies, heterozygote counts
 * and numbers of scored individuals. The tests write genotypes as strings, tallyGenotypes puts
 * them into a tally, and the sample sizes are set apart from it, so that the two can disagree on
 * purpose. One parameterized test works on a single cell and looks for stray writes around it, one
 * fills several cells at once, and one passes empty dimensions and expects the table to stay as it
 * was.
 */
#include "base/allele_table.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

namespace zelvora {
namespace {

// The position in this string plus 1 is the tally's code slot, so the order must match the one
// buildAlleleTable reads: A is 1, R is 5, the gap is 15.
constexpr const char* CODE_ORDER = "ACGTRYMWSK1234-";
constexpr const char* ALLELE_NAMES = " ACGT-";

// The case's population and site: away from slot 1 so that a swapped index shows.
constexpr int POP = 2;
constexpr int SITE = 3;
// One more than POP, as N_SITES is one more than SITE, so the case's cell has neighbours on both
// sides that the builder also works through.
constexpr int N_POP = 3;
constexpr int N_SITES = 4;

// Adds one individual per character to population `pop` at `site`: a code is counted, '.' is
// missing, and any other character adds to the sample alone: an individual in no cell, which the
// reader never leaves (it counts an unknown character as missing) but the builder must still
// divide by the copies it has.
void tallyGenotypes(GenotypeTally& tally, int pop, int site, const char* genotypes) {
    // Adds to what the tally holds and leaves the sample size to the caller, who must count the
    // '.' and unknown characters in it too. The loop ends at the terminator, so strchr is never
    // asked for '\0', which it would find at the end of CODE_ORDER.
    for (const char* g = genotypes; *g != '\0'; ++g) {
        if (*g == '.') ++tally.missing[pop][site];
        else if (const char* at = std::strchr(CODE_ORDER, *g)) ++tally.count[pop][site][at - CODE_ORDER + 1];
    }
}

// Frequencies are shares of 2 * nScored gene copies. For "RA" that is 4 copies, 1 + 2 of them A,
// so A is 0.75 and G 0.25. For "A?" the unknown individual is scored but brings no allele, so A is
// 2 of 4 and the frequencies add up to 0.5 only.
struct AlleleCase {
    const char* name;
    const char* genotypes; // one character per individual
    std::array<double, N_ALLELES + 1> freq; // slots 1..5: A C G T gap
    // Individuals that carry the allele in a heterozygote; each such individual counts under both
    // of its alleles.
    std::array<int, N_ALLELES + 1> het;
    int nScored;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case in place of
// the raw bytes.
void PrintTo(const AlleleCase& c, std::ostream* os) { *os << c.name << " \"" << c.genotypes << "\""; }

const AlleleCase ALLELE_CASES[] = {
    //                                         .  A     C     G     T     -        .  A  C  G  T  -
    {"ThreeHomozygotesA", "AAA", {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 3},
    {"HeterozygoteRBesideA", "RA", {0, 0.75, 0, 0.25, 0, 0}, {0, 1, 0, 1, 0, 0}, 2},
    {"GapHeterozygoteBesideGap", "1-", {0, 0.25, 0, 0, 0, 0.75}, {0, 1, 0, 0, 0, 1}, 2},
    {"MissingMarkLeavesTheDivisor", ".CCC", {0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 3},
    {"IndividualInNoCellScoredWithoutGeneCopies", "A?", {0, 0.5, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 2},
    {"NoScoredIndividualGivesZeroFrequencies", "...", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 0},
    {"HomozygoteC", "C", {0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 1},
    {"HomozygoteG", "G", {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}, 1},
    {"HomozygoteT", "T", {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0}, 1},
    {"HomozygoteGap", "-", {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0}, 1},
    {"HeterozygoteY", "Y", {0, 0, 0.5, 0, 0.5, 0}, {0, 0, 1, 0, 1, 0}, 1},
    {"HeterozygoteM", "M", {0, 0.5, 0.5, 0, 0, 0}, {0, 1, 1, 0, 0, 0}, 1},
    {"HeterozygoteW", "W", {0, 0.5, 0, 0, 0.5, 0}, {0, 1, 0, 0, 1, 0}, 1},
    {"HeterozygoteS", "S", {0, 0, 0.5, 0.5, 0, 0}, {0, 0, 1, 1, 0, 0}, 1},
    {"HeterozygoteK", "K", {0, 0, 0, 0.5, 0.5, 0}, {0, 0, 0, 1, 1, 0}, 1},
    {"GapHeterozygote2", "2", {0, 0, 0.5, 0, 0, 0.5}, {0, 0, 1, 0, 0, 1}, 1},
    {"GapHeterozygote3", "3", {0, 0, 0, 0.5, 0, 0.5}, {0, 0, 0, 1, 0, 1}, 1},
    {"GapHeterozygote4", "4", {0, 0, 0, 0, 0.5, 0.5}, {0, 0, 0, 0, 1, 1}, 1},
    // Every code and a missing mark together: 15 scored individuals, 30 gene copies.
    {"AllCodesTogether", "ACGTRYMWSK1234-.", {0, 6.0 / 30, 6.0 / 30, 6.0 / 30, 6.0 / 30, 6.0 / 30}, {0, 4, 4, 4, 4, 4}, 15},
};

class AlleleCases : public ::testing::TestWithParam<AlleleCase> {};

TEST_P(AlleleCases, FrequenciesHeterozygotesAndScoredCount) {
    const AlleleCase& c = GetParam();
    auto tally = std::make_unique<GenotypeTally>();
    auto table = std::make_unique<AlleleTable>();
    PopInts sampleSize{};
    // The length takes in missing marks, so ".CCC" is a sample of 4 of which 3 are scored.
    sampleSize[POP] = static_cast<int>(std::strlen(c.genotypes));
    tallyGenotypes(*tally, POP, SITE, c.genotypes);

    buildAlleleTable(*tally, N_POP, sampleSize, N_SITES, *table);

    EXPECT_EQ(table->nScored[POP][SITE], c.nScored);
    for (int k = 1; k <= N_ALLELES; ++k) {
        EXPECT_DOUBLE_EQ(table->freq[k][POP][SITE], c.freq[k]) << "allele " << ALLELE_NAMES[k];
        EXPECT_EQ(table->het[k][POP][SITE], c.het[k]) << "allele " << ALLELE_NAMES[k];
    }
    // Nothing lands in any other population or site.
    for (int k = 1; k <= N_ALLELES; ++k)
        for (int p = 0; p <= MAX_POP; ++p)
            for (int s = 0; s <= MAX_SITES; ++s) {
                // The one cell that was filled, compared above.
                if (p == POP && s == SITE) continue;
                // Populations without a sample must give 0 and not the NaN of 0 / 0, which would
                // fail this comparison. ASSERT stops at the first stray value, where EXPECT could
                // print one message per cell.
                ASSERT_EQ(table->freq[k][p][s], 0.0) << "allele " << k << " pop " << p << " site " << s;
                ASSERT_EQ(table->het[k][p][s], 0) << "allele " << k << " pop " << p << " site " << s;
            }
    // Site 1 has no missing marks, so the whole sample counts as scored though no code was tallied
    // there: the number comes from sample size less missing, not from adding up the codes.
    EXPECT_EQ(table->nScored[POP][1], sampleSize[POP]);
    EXPECT_EQ(table->nScored[1][SITE], 0);
}

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AlleleTable, AlleleCases, ::testing::ValuesIn(ALLELE_CASES),
                         [](const ::testing::TestParamInfo<AlleleCase>& info) { return info.param.name; });

TEST(AlleleTable, KeepsPopulationsAndSitesApart) {
    auto tally = std::make_unique<GenotypeTally>();
    auto table = std::make_unique<AlleleTable>();
    PopInts sampleSize{};
    sampleSize[1] = 4;
    sampleSize[2] = 2;
    tallyGenotypes(*tally, 1, 1, "AAAR");
    tallyGenotypes(*tally, 1, 2, "CC.T");
    tallyGenotypes(*tally, 2, 1, "GG");
    tallyGenotypes(*tally, 2, 2, "-4");

    buildAlleleTable(*tally, 2, sampleSize, 2, *table);

    // AAAR has 8 copies: 3 * 2 + 1 are A, and the one left over is G.
    EXPECT_DOUBLE_EQ(table->freq[1][1][1], 7.0 / 8);
    EXPECT_DOUBLE_EQ(table->freq[3][1][1], 1.0 / 8);
    EXPECT_EQ(table->het[1][1][1], 1);
    // The missing mark in CC.T takes one individual out of the divisor: 6 copies, 4 of them C and
    // 2 T.
    EXPECT_DOUBLE_EQ(table->freq[2][1][2], 4.0 / 6);
    EXPECT_DOUBLE_EQ(table->freq[4][1][2], 2.0 / 6);
    EXPECT_EQ(table->nScored[1][2], 3);
    EXPECT_DOUBLE_EQ(table->freq[3][2][1], 1.0);
    // In "-4" the gap homozygote gives 2 copies and the T/gap heterozygote 1, so 3 of 4.
    EXPECT_DOUBLE_EQ(table->freq[5][2][2], 0.75);
    EXPECT_DOUBLE_EQ(table->freq[4][2][2], 0.25);
    EXPECT_EQ(table->het[5][2][2], 1);
    EXPECT_EQ(table->het[4][2][2], 1);
    EXPECT_EQ(table->nScored[2][1], 2);
}

struct EmptyDimensions {
    const char* name;
    int nPop;
    int nSites;
};

void PrintTo(const EmptyDimensions& c, std::ostream* os) { *os << c.name; }

class EmptyDimensionCases : public ::testing::TestWithParam<EmptyDimensions> {};

TEST_P(EmptyDimensionCases, LeaveTheTableUntouched) {
    auto tally = std::make_unique<GenotypeTally>();
    auto table = std::make_unique<AlleleTable>();
    PopInts sampleSize{};
    sampleSize[1] = 3;
    tallyGenotypes(*tally, 1, 1, "RA.");
    // Marker values the builder would not produce from "RA.": its frequencies would be 0.75 and
    // 0.25, and no count can pass the sample of 3. Either clearing or filling the table would
    // therefore show.
    for (auto& byPop : table->freq)
        for (auto& bySite : byPop) bySite.fill(0.5);
    for (auto& byPop : table->het)
        for (auto& bySite : byPop) bySite.fill(7);
    for (auto& bySite : table->nScored) bySite.fill(9);
    auto before = std::make_unique<AlleleTable>(*table);

    buildAlleleTable(*tally, GetParam().nPop, sampleSize, GetParam().nSites, *table);

    // Compares whole arrays, the unused slots 0 included.
    EXPECT_EQ(table->freq, before->freq);
    EXPECT_EQ(table->het, before->het);
    EXPECT_EQ(table->nScored, before->nScored);
}

INSTANTIATE_TEST_SUITE_P(AlleleTable, EmptyDimensionCases,
                         ::testing::Values(EmptyDimensions{"NoPopulation", 0, 2}, EmptyDimensions{"NoSite", 2, 0},
                                           EmptyDimensions{"NegativePopulationCount", -1, 2}),
                         [](const ::testing::TestParamInfo<EmptyDimensions>& info) { return info.param.name; });

} // namespace
} // namespace zelvora
