// The pairs' permutation p-values and points against counts made here in exact fractions: every
// shuffle of the documented stream dealt again, its theta worked out exactly, and a shuffle
// counted when its theta is at least the pair's. The inputs are small and symmetric (every site
// the same few genotypes among the individuals in another order), so that many shuffles tie with
// the observed theta in exact arithmetic while their sums over the sites come in another order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pairs/detail/pair_planes.hpp"
#include "pairs/pair_shuffles.hpp"
#include "permutation/key_sort.hpp"
#include "permutation/permutation_engine.hpp"
#include "support/exact_fractions.hpp"
#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

struct TieCase {
    const char* name;
    std::vector<int> sizes;            // individuals of each population
    std::vector<std::string> patterns; // a site's genotypes, dealt to the individuals in a random order
    int nSites;
    unsigned seed;
};

void PrintTo(const TieCase& c, std::ostream* os) { *os << c.name; }

// genotype[s][i]: individual i's letter at site s; records in population order.
using Genotypes = std::vector<std::string>;

Genotypes makeGenotypes(const TieCase& c, int nIndividuals) {
    std::mt19937 random(c.seed);
    Genotypes sites;
    for (int s = 0; s < c.nSites; ++s) {
        std::string column = c.patterns[static_cast<std::size_t>(s) % c.patterns.size()];
        column.resize(static_cast<std::size_t>(nIndividuals), 'A');
        std::shuffle(column.begin(), column.end(), random);
        sites.push_back(column);
    }
    return sites;
}

std::string inputText(const TieCase& c, const Genotypes& sites, int nIndividuals) {
    std::string text = "ties\n" + std::to_string(nIndividuals) + "\n" + std::to_string(c.nSites) + "\n";
    for (int s = 1; s <= c.nSites; ++s) text += std::to_string(s) + (s < c.nSites ? " " : "\n");
    int i = 0;
    for (std::size_t p = 0; p < c.sizes.size(); ++p)
        for (int k = 0; k < c.sizes[p]; ++k, ++i) {
            text += "pop" + std::to_string(p + 1) + " ";
            for (const std::string& site : sites) text += site[static_cast<std::size_t>(i)];
            text += "\n";
        }
    return text;
}

// The pair's theta when individual i is in population inFirst[i] ? 1 : 2 (the others left out),
// summed over the sites whose components enter: an allele varies among the pair's scored copies,
// both populations have a scored individual, more than two in all. Empty where undefined.
std::optional<Fraction> exactPairTheta(const Genotypes& sites, const std::vector<int>& individuals,
                                       const std::vector<bool>& inFirst) {
    Fraction sumA, total;
    for (const std::string& site : sites) {
        std::vector<Population> pops(2);
        int copiesA = 0, copies = 0;
        for (std::size_t j = 0; j < individuals.size(); ++j) {
            const char g = site[static_cast<std::size_t>(individuals[j])];
            pops[inFirst[j] ? 0 : 1] += g;
            if (g == '.') continue;
            copies += 2;
            copiesA += g == 'A' ? 2 : g == 'M' ? 1 : 0;
        }
        const auto scored = [](const Population& pop) { return std::count_if(pop.begin(), pop.end(), [](char g) { return g != '.'; }); };
        if (copiesA == 0 || copiesA == copies || scored(pops[0]) == 0 || scored(pops[1]) == 0 || copies <= 4) continue;
        for (char allele : {'A', 'C'}) {
            const Components parts = exactComponents(pops, allele);
            sumA = sumA + parts.a;
            total = total + parts.a + parts.b + parts.c;
        }
    }
    if (total.num == 0) return std::nullopt;
    return sumA / total;
}

std::map<std::string, std::string> rowOf(const std::string& header, const std::string& line) {
    std::map<std::string, std::string> row;
    std::istringstream names(header), fields(line);
    std::string name, field;
    while (std::getline(names, name, '\t') && std::getline(fields, field, '\t')) row[name] = field;
    return row;
}

class PairTies : public ::testing::TestWithParam<TieCase> {};

TEST_P(PairTies, CountEveryShuffleAtLeastThePairsThetaInExactArithmetic) {
    const TieCase& c = GetParam();
    constexpr int SHUFFLES = 400;
    constexpr int SEED = 11;
    int nIndividuals = 0;
    for (int size : c.sizes) nIndividuals += size;
    const Genotypes sites = makeGenotypes(c, nIndividuals);
    TempDir dir;
    writeFile(dir / "in.txt", inputText(c, sites, nIndividuals));
    const RunResult run = runCommand({"run", "in.txt", "--pairs-table", "pairs.tsv", "--permutation", "--shuffles",
                                      std::to_string(SHUFFLES), "--seed", std::to_string(SEED), "-q"},
                                     dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    std::istringstream table(readFile(dir / "pairs.tsv"));
    std::string header, line;
    std::getline(table, header);

    std::vector<std::uint16_t> labelOf;
    for (std::size_t p = 0; p < c.sizes.size(); ++p) labelOf.insert(labelOf.end(), static_cast<std::size_t>(c.sizes[p]), static_cast<std::uint16_t>(p + 1));
    RandomStream stream = pairsStream(SEED);
    const ShuffleRanks ranks = ranksOf(SHUFFLES);
    const int nPop = static_cast<int>(c.sizes.size());
    int tiesInAll = 0;
    for (int p1 = 1; p1 < nPop; ++p1)
        for (int p2 = p1 + 1; p2 <= nPop; ++p2) {
            ASSERT_TRUE(std::getline(table, line));
            const auto row = rowOf(header, line);
            PairMembers members;
            pairMembers(labelOf, p1, p2, members);
            const int nRecords = static_cast<int>(members.member.size());
            std::vector<bool> observedSide(static_cast<std::size_t>(nRecords));
            for (int j = 0; j < nRecords; ++j) observedSide[static_cast<std::size_t>(j)] = members.label[static_cast<std::size_t>(j)] == 1;
            const std::optional<Fraction> observed = exactPairTheta(sites, members.member, observedSide);
            ASSERT_TRUE(observed.has_value()) << p1 << "-" << p2;
            std::vector<float> key(static_cast<std::size_t>(nRecords) + 1);
            std::vector<int> order;
            KeySortScratch scratch;
            std::vector<std::uint16_t> dealt(static_cast<std::size_t>(nRecords));
            std::vector<std::optional<Fraction>> shuffled;
            int atLeast = 0;
            for (int n = 1; n <= SHUFFLES; ++n) {
                drawPairKeys(stream, nRecords, key.data());
                dealPairShuffle(key.data(), members, order, scratch, dealt.data());
                std::vector<bool> side(static_cast<std::size_t>(nRecords));
                for (int j = 0; j < nRecords; ++j) side[static_cast<std::size_t>(j)] = dealt[static_cast<std::size_t>(j)] == 1;
                const std::optional<Fraction> theta = exactPairTheta(sites, members.member, side);
                atLeast += !theta.has_value() || !(*theta < *observed);
                tiesInAll += theta.has_value() && *theta == *observed;
                shuffled.push_back(theta);
            }
            // Numbers ascending, the undefined last, as the points are ranked.
            std::sort(shuffled.begin(), shuffled.end(), [](const auto& a, const auto& b) {
                return a.has_value() && (!b.has_value() || *a < *b);
            });
            const std::string pair = std::to_string(p1) + "-" + std::to_string(p2);
            const double theta = std::strtod(row.at("theta").c_str(), nullptr);
            EXPECT_NEAR(theta, toDouble(*observed), 1e-12) << pair;
            EXPECT_EQ(std::strtod(row.at("theta_p").c_str(), nullptr), (1.0 + atLeast) / (1.0 + SHUFFLES)) << pair;
            for (const auto& [column, rank] : {std::pair{"theta_perm_95", ranks.rank95}, std::pair{"theta_perm_99", ranks.rank99}}) {
                const std::optional<Fraction>& exact = shuffled[static_cast<std::size_t>(rank) - 1];
                const std::string& written = row.at(column);
                if (!exact.has_value()) {
                    EXPECT_EQ(written, "NA") << pair << " " << column;
                    continue;
                }
                // A point tied with the pair's theta is written as that theta; the theta lies
                // above its point exactly when fewer than N - rank + 1 shuffles reach it.
                if (*exact == *observed) {
                    EXPECT_EQ(written, row.at("theta")) << pair << " " << column;
                }
                EXPECT_NEAR(std::strtod(written.c_str(), nullptr), toDouble(*exact), 1e-12) << pair << " " << column;
                EXPECT_EQ(theta > std::strtod(written.c_str(), nullptr), atLeast <= SHUFFLES - rank) << pair << " " << column;
            }
        }
    // The case is one of ties: shuffles equal to the observed theta in exact arithmetic.
    EXPECT_GT(tiesInAll, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Exact, PairTies,
    ::testing::Values(TieCase{"TwoPopulationsOneHeterozygotePerSite", {4, 4}, {"M"}, 6, 1},
                      TieCase{"TwoPopulationsMixedSites", {3, 4}, {"MM", "CM", "C", "MC."}, 8, 2},
                      TieCase{"ThreePopulations", {3, 3, 4}, {"MC", "M", "CCM"}, 7, 3},
                      TieCase{"ManySitesFewPatterns", {5, 5}, {"M", "CM"}, 12, 4},
                      TieCase{"MissingCalls", {4, 3}, {"M.", "C.M", "MM"}, 9, 5}),
    [](const ::testing::TestParamInfo<TieCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zelvora::testing
