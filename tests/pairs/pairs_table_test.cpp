// `zelvora run --pairs-table FILE` through the real binary: a hand-worked pair, the pair of a
// two-population input against the main statistics of the same run, the p-values against counts
// made here from the documented random stream, the same bytes on any number of threads, and a
// table that is written by a completed run only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/genotype_codes.hpp"
#include "pairs/pair_kernel.hpp"
#include "pairs/pair_shuffles.hpp"
#include "permutation/permutation_engine.hpp"
#include "permutation/shuffle_input.hpp"
#include "support/test_support.hpp"
#include "tables/table_check.hpp"

namespace zelvora::testing {
namespace {

// A tab-separated table: its header and its rows, each field by column name.
struct Table {
    std::vector<std::string> header;
    std::vector<std::map<std::string, std::string>> rows;
};

Table readTable(const std::string& text) {
    Table table;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t')) fields.push_back(field);
        if (table.header.empty()) {
            table.header = fields;
            continue;
        }
        std::map<std::string, std::string> row;
        for (std::size_t f = 0; f < fields.size() && f < table.header.size(); ++f) row[table.header[f]] = fields[f];
        table.rows.push_back(row);
    }
    return table;
}

double number(const std::string& text) { return text == "NA" ? std::nan("") : std::strtod(text.c_str(), nullptr); }

// Three populations of two individuals at three sites. Worked by hand (r = 2, nbar = 2, nc = 2
// at every site of a pair):
//   A-B, site 10: A is AA AG, B is GG GG: per allele a = 1/4, b = 0, c = 1/8; Fst = 3/5.
//   A-B, site 20: A is AA AA, B is AA AG: a = 0, b = 0, c = 1/8; Fst = 1/7.
//   A-B, site 30: all AA, no allele varies.
//   theta = (1/2 + 0) / (3/4 + 1/4) = 1/2; fst_w = (3/5 + 1/7) / 2 = 13/35.
//   Hudson (n = 4 copies each): site 10, pA 3/4 and 0, N = 9/16 - (3/16)/3 = 1/2, D = 3/4; site
//   20, pA 1 and 3/4, N = 1/16 - 1/16 = 0, D = 1/4: 1/2 over 1.
//   A-C, site 10 as A-B's site 20 (c = 1/4 over both alleles, Fst 1/7); site 30 a fixed
//   difference, a = 1/2 per allele, b = c = 0, Fst 1: theta = 1 / (1/4 + 1) = 4/5, fst_w = 4/7.
//   Hudson: site 10 N = 0, D = 1/4; site 30 N = D = 1: 1 over 5/4.
//   B-C Hudson: sites 10 and 30 fixed differences (N = D = 1), site 20 N = 0, D = 1/4: 2 over 9/4.
constexpr char HAND_WORKED[] = "Hand-worked pairs\n6\n3\n10 20 30\n"
                               "A AAA\nA RAA\nB GAA\nB GRA\nC AAG\nC AAG\n";

TEST(PairsTable, GivesTheHandWorkedPairs) {
    TempDir dir;
    writeFile(dir / "in.txt", HAND_WORKED);
    const RunResult run = runCommand({"run", "in.txt", "report.txt", "--pairs-table", "pairs.tsv"}, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const Table table = readTable(readFile(dir / "pairs.tsv"));
    EXPECT_EQ(table.header, (std::vector<std::string>{"population_1", "population_2", "n_1", "n_2", "n_sites", "theta",
                                                      "fst_w", "hudson_fst", "hudson_num", "hudson_den"}));
    ASSERT_EQ(table.rows.size(), 3u);
    struct Expected {
        const char* first;
        const char* second;
        int nSites;
        double theta;
        double fstW;
        double hudsonNum;
        double hudsonDen;
    };
    const Expected expected[] = {{"A", "B", 2, 1.0 / 2, 13.0 / 35, 1.0 / 2, 1.0},
                                 {"A", "C", 2, 4.0 / 5, 4.0 / 7, 1.0, 5.0 / 4},
                                 {"B", "C", 3, NAN, NAN, 2.0, 9.0 / 4}};
    for (std::size_t y = 0; y < 3; ++y) {
        const auto& row = table.rows[y];
        const Expected& e = expected[y];
        EXPECT_EQ(row.at("population_1"), e.first);
        EXPECT_EQ(row.at("population_2"), e.second);
        EXPECT_EQ(row.at("n_1"), "2");
        EXPECT_EQ(row.at("n_2"), "2");
        EXPECT_EQ(std::stoi(row.at("n_sites")), e.nSites) << e.first << "-" << e.second;
        EXPECT_NEAR(number(row.at("hudson_num")), e.hudsonNum, 1e-12) << e.first << "-" << e.second;
        EXPECT_NEAR(number(row.at("hudson_den")), e.hudsonDen, 1e-12) << e.first << "-" << e.second;
        EXPECT_NEAR(number(row.at("hudson_fst")), e.hudsonNum / e.hudsonDen, 1e-12) << e.first << "-" << e.second;
        if (std::isnan(e.theta)) continue; // B-C: not worked by hand, only its sites counted
        EXPECT_NEAR(number(row.at("theta")), e.theta, 1e-12) << e.first << "-" << e.second;
        EXPECT_NEAR(number(row.at("fst_w")), e.fstW, 1e-12) << e.first << "-" << e.second;
    }
    EXPECT_EQ(checkTableWithPython((dir / "pairs.tsv").string(),
                                   {"population_1:text", "population_2:text", "n_1:int", "n_2:int", "n_sites:int",
                                    "theta:real", "fst_w:real", "hudson_fst:real", "hudson_num:real",
                                    "hudson_den:real"}),
              0);
}

// With two populations the one pair is the data set: its theta is the ratio of the sites
// table's summed components (the report's overall theta), its Fst(w) the mean of the sites'.
TEST(PairsTable, OfTwoPopulationsIsTheMainStatistics) {
    TempDir dir;
    const RunResult run = runCommand({"run", fixturePath("generated-2-populations-12-sites.txt"), "report.txt",
                                      "--sites-table", "sites.tsv", "--pairs-table", "pairs.tsv"},
                                     dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const Table sites = readTable(readFile(dir / "sites.tsv"));
    double sumA = 0, sumB = 0, sumC = 0, fstSum = 0;
    int nTheta = 0, nFst = 0;
    for (const auto& row : sites.rows) {
        if (row.at("fst_w") == "NA") continue;
        fstSum += number(row.at("fst_w"));
        ++nFst;
        if (row.at("theta_a") == "NA") continue;
        sumA += number(row.at("theta_a"));
        sumB += number(row.at("theta_b"));
        sumC += number(row.at("theta_c"));
        ++nTheta;
    }
    const Table pairs = readTable(readFile(dir / "pairs.tsv"));
    ASSERT_EQ(pairs.rows.size(), 1u);
    const auto& pair = pairs.rows[0];
    EXPECT_EQ(std::stoi(pair.at("n_sites")), nTheta);
    EXPECT_DOUBLE_EQ(number(pair.at("theta")), sumA / (sumA + sumB + sumC));
    EXPECT_DOUBLE_EQ(number(pair.at("fst_w")), fstSum / nFst);
    // And to the report's four decimals.
    const std::string report = readFile(dir / "report.txt");
    const std::size_t at = report.find("Average over all segregating sites:");
    ASSERT_NE(at, std::string::npos);
    double averageFst = 0, overallTheta = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + at, "Average over all segregating sites: %lf %lf", &averageFst, &overallTheta), 2);
    EXPECT_NEAR(number(pair.at("theta")), overallTheta, 5e-5);
}

// The records of a text input as the shuffles deal them: the labels in runs of names.
void inputOf(const std::string& path, ShuffleInput& input) {
    const PlainRecords records = plainRecords(path);
    std::vector<std::uint16_t> labels;
    for (std::size_t i = 0; i < records.names.size(); ++i) {
        const bool next = i == 0 || records.names[i] != records.names[i - 1];
        labels.push_back(static_cast<std::uint16_t>((labels.empty() ? 0 : labels.back()) + (next ? 1 : 0)));
    }
    shuffleInputOf(labels.back(), labels, records.genotypes, records.nSites, input);
}

// Hudson's Fst of a pair as dealt, from the records' characters: per site each population's
// scored individuals and allele copies counted here, the documented N and D (half sums over the
// alleles), summed over the sites where an allele varies and both are scored.
double plainHudson(const PlainRecords& records, const PairMembers& members, const std::uint16_t* dealt) {
    double sumN = 0, sumD = 0;
    for (int s = 0; s < records.nSites; ++s) {
        int scored[3] = {}, copies[3][N_ALLELES + 1] = {};
        for (std::size_t i = 0; i < members.member.size(); ++i) {
            const int code = classifyGenotypeChar(records.genotypes[static_cast<std::size_t>(members.member[i])][static_cast<std::size_t>(s)]);
            if (code == UNKNOWN_CHAR || code == MISSING_MARK) continue;
            ++scored[dealt[i]];
            for (int k = 1; k <= N_ALLELES; ++k) copies[dealt[i]][k] += ALLELE_COPIES[code][k];
        }
        if (scored[1] == 0 || scored[2] == 0) continue;
        const double n1 = 2.0 * scored[1], n2 = 2.0 * scored[2];
        double num = 0, den = 0;
        bool varies = false;
        for (int k = 1; k <= N_ALLELES; ++k) {
            const int total = copies[1][k] + copies[2][k];
            varies = varies || (total > 0 && total < n1 + n2);
            const double x1 = copies[1][k] / n1, x2 = copies[2][k] / n2;
            num += (x1 - x2) * (x1 - x2) - x1 * (1 - x1) / (n1 - 1) - x2 * (1 - x2) / (n2 - 1);
            den += x1 * (1 - x2) + x2 * (1 - x1);
        }
        if (!varies) continue;
        sumN += num / 2;
        sumD += den / 2;
    }
    return sumN / sumD;
}

// The p-values and points of a small test, against shuffles dealt here from the stream the
// pairs are documented to draw (their seed, pairs in table order, shuffles in order, a key per
// record) and theta worked out by the site formulas themselves, Hudson's Fst from the dealt
// records' counts; the q-values from those p.
TEST(PairsTable, PValuesAreTheCountsOfTheDocumentedShuffles) {
    const std::string input = fixturePath("generated-3-populations-8-sites.txt");
    constexpr int SHUFFLES = 40;
    TempDir dir;
    const RunResult run = runCommand({"run", input, "report.txt", "--permutation", "--shuffles", std::to_string(SHUFFLES),
                                      "--seed", "7", "--pairs-table", "pairs.tsv", "-q", "--hudson"},
                                     dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const Table table = readTable(readFile(dir / "pairs.tsv"));
    ASSERT_EQ(table.rows.size(), 3u);
    // The permutation columns end with theta_q; Hudson's five (p and q with the test) follow.
    ASSERT_GE(table.header.size(), 6u);
    ASSERT_EQ(table.header[table.header.size() - 6], "theta_q");
    // The report is the one of the same run without the pairs.
    const RunResult without = runCommand({"run", input, "without.txt", "--permutation", "--shuffles",
                                          std::to_string(SHUFFLES), "--seed", "7", "-q", "--hudson"},
                                         dir.path);
    ASSERT_EQ(without.exitStatus, 0) << without.errors;
    EXPECT_EQ(withoutMinutes(readFile(dir / "report.txt")), withoutMinutes(readFile(dir / "without.txt")));

    ShuffleInput shuffleInput;
    inputOf(input, shuffleInput);
    const PlainRecords records = plainRecords(input);
    RandomStream stream = pairsStream(7);
    const ShuffleRanks ranks = ranksOf(SHUFFLES);
    std::vector<double> p;
    int y = 0;
    for (int p1 = 1; p1 < 3; ++p1)
        for (int p2 = p1 + 1; p2 <= 3; ++p2, ++y) {
            PairMembers members;
            pairMembers(shuffleInput.labelOf, p1, p2, members);
            PairKernel kernel;
            preparePairKernel(shuffleInput.planes, members, kernel);
            const double observed = pairThetaPlain(kernel, members.label.data());
            const double observedHudson = plainHudson(records, members, members.label.data());
            const int nRecords = static_cast<int>(members.member.size());
            std::vector<float> key(static_cast<std::size_t>(nRecords) + 1);
            std::vector<int> order;
            KeySortScratch scratch;
            std::vector<std::uint16_t> dealt(static_cast<std::size_t>(nRecords));
            std::vector<double> shuffled;
            int atLeast = 0, hudsonAtLeast = 0;
            for (int n = 1; n <= SHUFFLES; ++n) {
                drawPairKeys(stream, nRecords, key.data());
                dealPairShuffle(key.data(), members, order, scratch, dealt.data());
                const double theta = pairThetaPlain(kernel, dealt.data());
                // A shuffle that deals the observed counts gives the observed value; rounding aside.
                atLeast += std::isnan(theta) || theta >= observed - 1e-12;
                if (!std::isnan(theta)) shuffled.push_back(theta);
                const double hudson = plainHudson(records, members, dealt.data());
                hudsonAtLeast += std::isnan(hudson) || hudson >= observedHudson - 1e-12;
            }
            std::sort(shuffled.begin(), shuffled.end());
            const auto& row = table.rows[static_cast<std::size_t>(y)];
            EXPECT_NEAR(number(row.at("theta")), observed, 1e-12);
            EXPECT_EQ(number(row.at("theta_p")), (1.0 + atLeast) / (1.0 + SHUFFLES)) << p1 << "-" << p2;
            EXPECT_NEAR(number(row.at("hudson_fst")), observedHudson, 1e-12);
            EXPECT_EQ(number(row.at("hudson_p")), (1.0 + hudsonAtLeast) / (1.0 + SHUFFLES)) << p1 << "-" << p2;
            EXPECT_NEAR(number(row.at("theta_perm_95")), shuffled[static_cast<std::size_t>(ranks.rank95) - 1], 1e-12);
            EXPECT_NEAR(number(row.at("theta_perm_99")), shuffled[static_cast<std::size_t>(ranks.rank99) - 1], 1e-12);
            p.push_back((1.0 + atLeast) / (1.0 + SHUFFLES));
        }
    // Benjamini-Hochberg over the three pairs, worked here.
    std::vector<int> byP = {0, 1, 2};
    std::stable_sort(byP.begin(), byP.end(), [&p](int a, int b) { return p[static_cast<std::size_t>(a)] < p[static_cast<std::size_t>(b)]; });
    std::vector<double> q(3);
    double smallest = 1.0;
    for (int rank = 3; rank >= 1; --rank) {
        const int pair = byP[static_cast<std::size_t>(rank) - 1];
        smallest = std::min(smallest, p[static_cast<std::size_t>(pair)] * 3 / rank);
        q[static_cast<std::size_t>(pair)] = smallest;
    }
    for (std::size_t pair = 0; pair < 3; ++pair) EXPECT_DOUBLE_EQ(number(table.rows[pair].at("theta_q")), q[pair]);
}

TEST(PairsTable, IsTheSameOnAnyNumberOfThreads) {
    TempDir dir;
    std::string first;
    for (const char* threads : {"1", "3", "8"}) {
        const RunResult run = runCommand({"run", fixturePath("generated-6-populations-20-sites.txt"), "report.txt",
                                          "--permutation", "--shuffles", "300", "--threads", threads, "--pairs-table",
                                          "pairs.tsv", "-q"},
                                         dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
        const std::string table = readFile(dir / "pairs.tsv");
        if (first.empty()) first = table;
        EXPECT_EQ(table, first) << threads << " threads";
    }
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 16); // the header and 15 pairs
}

// A VCF input: the map's populations in its order, every pair; the map and the index are no
// pairs table.
TEST(PairsTable, OfAVcfRunHasEveryPairOfTheMapsPopulations) {
    TempDir dir;
    const std::string vcf = examplePath("char-lakes.vcf.gz");
    const std::string map = examplePath("char-lakes-populations.tsv");
    const RunResult run = runCommand({"run", vcf, "report.txt", "--populations", map, "--permutation", "--shuffles", "50",
                                      "--pairs-table", "pairs.tsv", "-q"},
                                     dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const Table table = readTable(readFile(dir / "pairs.tsv"));
    ASSERT_EQ(table.rows.size(), 6u); // four populations
    std::vector<std::string> order;
    for (const auto& row : table.rows)
        for (const char* column : {"population_1", "population_2"})
            if (std::find(order.begin(), order.end(), row.at(column)) == order.end()) order.push_back(row.at(column));
    std::vector<std::string> mapOrder;
    std::istringstream lines(readFile(map));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::string population = line.substr(line.find('\t') + 1);
        if (std::find(mapOrder.begin(), mapOrder.end(), population) == mapOrder.end()) mapOrder.push_back(population);
    }
    EXPECT_EQ(order, mapOrder);
    for (const auto& row : table.rows) {
        EXPECT_GT(std::stoi(row.at("n_sites")), 0);
        EXPECT_NE(row.at("theta_p"), "NA");
    }
    for (const std::string& taken : {map, vcf + ".tbi"}) {
        const RunResult refused = runCommand({"run", vcf, "again.txt", "--populations", map, "--pairs-table", taken},
                                             dir.path);
        EXPECT_EQ(refused.exitStatus, 1) << taken << ": " << refused.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "again.txt"));
    }
}

// The name is checked with the other files before anything is written, and a run that does not
// complete leaves no table.
TEST(PairsTable, IsRefusedOverTheRunsOwnFilesAndLeftOutOfAFailedRun) {
    TempDir dir;
    writeFile(dir / "in.txt", HAND_WORKED);
    struct Case {
        std::vector<std::string> words;
        int status;
    };
    const Case cases[] = {
        {{"run", "in.txt", "report.txt", "--pairs-table", "report.txt"}, 1},
        {{"run", "in.txt", "report.txt", "--pairs-table", "in.txt"}, 1},
        {{"run", "in.txt", "report.txt", "--sites-table", "t.tsv", "--pairs-table", "t.tsv"}, 1},
        {{"run", "in.txt", "report.txt", "--pairs-table", "no-such-folder/pairs.tsv"}, 1},
        {{"run", "in.txt", "report.txt", "--pairs-table", ""}, 64},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "report.txt");
        const RunResult run = runCommand(c.words, dir.path);
        EXPECT_EQ(run.exitStatus, c.status) << c.words.back() << ": " << run.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "report.txt")) << c.words.back();
        EXPECT_EQ(readFile(dir / "in.txt"), HAND_WORKED);
    }
    // A pairs table that cannot be written in full: status 3, and the other tables not written.
    const RunResult full = runCommand({"run", "in.txt", "report.txt", "--pairs-table", "/dev/full", "--sites-table",
                                       "sites.tsv"},
                                      dir.path);
    EXPECT_EQ(full.exitStatus, 3) << full.errors;
    EXPECT_NE(full.errors.find("/dev/full could not be written in full"), std::string::npos) << full.errors;
    EXPECT_FALSE(std::filesystem::exists(dir / "sites.tsv"));
    // An input that cannot be analysed: no pairs table.
    writeFile(dir / "bad.txt", "Not an input\n");
    const RunResult bad = runCommand({"run", "bad.txt", "report.txt", "--pairs-table", "pairs.tsv"}, dir.path);
    EXPECT_NE(bad.exitStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "pairs.tsv"));
}

} // namespace
} // namespace zelvora::testing
