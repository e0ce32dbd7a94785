// Block-jackknife standard errors and Hudson's Fst through the real binary, on a VCF of two
// populations written here whose allele counts the test knows: the report's line, the pairs
// table and the windows table against a plain computation in the test (each block's ratio made
// again from the sites that remain, the pseudovalues of the weighted delete-m jackknife), for
// blocks of sites that end short, that end exactly, one block only, blocks of bp on two contigs
// whose blocks would join across the contig edge, and windows with and without 20 blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

constexpr int SAMPLES = 12;        // per population
constexpr int SITES_PER_CONTIG = 30;

// One site of the VCF: its place and the A copies of each population (of 2 * SAMPLES).
struct KnownSite {
    std::string chrom;
    std::int64_t pos;
    int copies1, copies2;
};

// The VCF's sites: two contigs, the second's positions in the same stretch of 1000 bp as the
// first's last ones, so that blocks of bp that ignored the contig would join them.
std::vector<KnownSite> knownSites(int perContig = SITES_PER_CONTIG) {
    std::vector<KnownSite> sites;
    std::uint32_t state = 12345;
    auto next = [&state](int range) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(range));
    };
    for (int i = 0; i < 2 * perContig; ++i) {
        const bool first = i < perContig;
        const int j = first ? i : i - perContig;
        // 1..2S-1 copies in the first population: every site varies.
        sites.push_back({first ? "chrA" : "chrB", first ? 100 + j * 97 : 2500 + j * 101, 1 + next(2 * SAMPLES - 1),
                         next(2 * SAMPLES + 1)});
    }
    return sites;
}

// Genotypes of a population with `copies` A copies: heterozygotes first, so the counts are exact.
std::string genotypesOf(int copies) {
    std::string text;
    for (int i = 0; i < SAMPLES; ++i) {
        const int here = std::min(2, std::max(0, copies - 2 * i));
        text += here == 2 ? "\t0/0" : here == 1 ? "\t0/1" : "\t1/1";
    }
    return text;
}

void writeKnownVcf(const TempDir& dir, const std::vector<KnownSite>& sites) {
    std::string vcf = "##fileformat=VCFv4.2\n##contig=<ID=chrA,length=1000000>\n##contig=<ID=chrB,length=1000000>\n"
                      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    std::string map;
    for (const char* pop : {"North", "South"})
        for (int i = 1; i <= SAMPLES; ++i) {
            const std::string name = std::string(pop) + std::to_string(i);
            vcf += "\t" + name;
            map += name + "\t" + pop + "\n";
        }
    vcf += "\n";
    for (const KnownSite& site : sites)
        vcf += site.chrom + "\t" + std::to_string(site.pos) + "\t.\tA\tG\t.\tPASS\t.\tGT" + genotypesOf(site.copies1) +
               genotypesOf(site.copies2) + "\n";
    writeFile(dir / "known.vcf", vcf);
    writeFile(dir / "known-populations.tsv", map);
}

double number(const std::string& text) { return text == "NA" ? NAN : std::stod(text); }

// A site's numerator and denominator and where it lies.
struct RatioSite {
    std::string chrom;
    std::int64_t pos;
    double num, den;
};

// The blocks as the options document them: runs of K sites, or the sites of one contig's
// stretch (pos - 1) / L.
std::vector<int> plainBlockOf(const std::vector<RatioSite>& sites, int k, std::int64_t bp) {
    std::vector<int> block;
    for (std::size_t s = 0; s < sites.size(); ++s) {
        if (k > 0) {
            block.push_back(static_cast<int>(s) / k);
            continue;
        }
        const bool opens = s == 0 || sites[s].chrom != sites[s - 1].chrom ||
                           (sites[s].pos - 1) / bp != (sites[s - 1].pos - 1) / bp;
        block.push_back(s == 0 ? 0 : block.back() + (opens ? 1 : 0));
    }
    return block;
}

struct PlainJackknife {
    int blocks;
    double se;
};

// Each block left out in turn, the ratio summed again over the sites that remain.
PlainJackknife plainJackknife(const std::vector<RatioSite>& sites, int k, std::int64_t bp) {
    const std::vector<int> block = plainBlockOf(sites, k, bp);
    const int g = block.empty() ? 0 : block.back() + 1;
    if (g < 2) return {g, NAN};
    double num = 0, den = 0;
    for (const RatioSite& site : sites) num += site.num, den += site.den;
    const double theta = num / den, n = static_cast<double>(sites.size());
    std::vector<double> without(static_cast<std::size_t>(g)), size(static_cast<std::size_t>(g));
    for (int j = 0; j < g; ++j) {
        double restNum = 0, restDen = 0;
        for (std::size_t s = 0; s < sites.size(); ++s) {
            if (block[s] == j) {
                ++size[static_cast<std::size_t>(j)];
                continue;
            }
            restNum += sites[s].num;
            restDen += sites[s].den;
        }
        without[static_cast<std::size_t>(j)] = restNum / restDen;
    }
    double thetaJ = g * theta;
    for (int j = 0; j < g; ++j) thetaJ -= (1 - size[static_cast<std::size_t>(j)] / n) * without[static_cast<std::size_t>(j)];
    double variance = 0;
    for (int j = 0; j < g; ++j) {
        const double h = n / size[static_cast<std::size_t>(j)];
        const double pseudo = h * theta - (h - 1) * without[static_cast<std::size_t>(j)];
        variance += (pseudo - thetaJ) * (pseudo - thetaJ) / (h - 1);
    }
    return {g, std::sqrt(variance / g)};
}

// Hudson's N and D of a site from its counts, written out for two alleles.
RatioSite hudsonOf(const KnownSite& site) {
    const double n = 2.0 * SAMPLES;
    const double p1 = site.copies1 / n, p2 = site.copies2 / n;
    return {site.chrom, site.pos, (p1 - p2) * (p1 - p2) - p1 * (1 - p1) / (n - 1) - p2 * (1 - p2) / (n - 1),
            p1 * (1 - p2) + p2 * (1 - p1)};
}

struct JackknifeCase {
    const char* name;
    int blockSites;
    std::int64_t blockBp;
    int blocks; // of the 60 sites, as the rule cuts them
};

void PrintTo(const JackknifeCase& c, std::ostream* os) { *os << c.name; }

class Jackknife : public ::testing::TestWithParam<JackknifeCase> {};

TEST_P(Jackknife, AgreesWithThePlainComputationInEveryTable) {
    const JackknifeCase& c = GetParam();
    TempDir dir;
    const std::vector<KnownSite> known = knownSites();
    writeKnownVcf(dir, known);
    const std::vector<std::string> rule = c.blockSites > 0
                                              ? std::vector<std::string>{"--jackknife-block", std::to_string(c.blockSites)}
                                              : std::vector<std::string>{"--jackknife-block-bp", std::to_string(c.blockBp)};
    std::vector<std::string> words = {"run", "known.vcf", "known.report", "--populations", "known-populations.tsv",
                                      "--sites-table", "sites.tsv", "--pairs-table", "pairs.tsv", "--windows", "10000",
                                      "--windows-table", "windows.tsv", "-q", "--hudson"};
    words.insert(words.end(), rule.begin(), rule.end());
    const RunResult run = runCommand(words, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;

    std::vector<RatioSite> theta, hudson;
    for (const auto& row : tableRows(readFile(dir / "sites.tsv"))) {
        const double a = number(row.at("theta_a")), b = number(row.at("theta_b")), cc = number(row.at("theta_c"));
        theta.push_back({row.at("chrom"), std::stoll(row.at("position")), a, a + b + cc});
    }
    ASSERT_EQ(theta.size(), known.size());
    for (const KnownSite& site : known) hudson.push_back(hudsonOf(site));
    const PlainJackknife overall = plainJackknife(theta, c.blockSites, c.blockBp);
    const PlainJackknife hudsonSe = plainJackknife(hudson, c.blockSites, c.blockBp);
    EXPECT_EQ(overall.blocks, c.blocks);

    // The report: its line after the overall values, at the six decimals it prints.
    const std::string report = readFile(dir / "known.report");
    const std::size_t line = report.find("\nBlock jackknife of the overall theta: SE ");
    ASSERT_NE(line, std::string::npos);
    EXPECT_LT(report.find("Average over all segregating sites"), line);
    double se = 0, low = 0, high = 0;
    int blocks = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + line, "\nBlock jackknife of the overall theta: SE %lf, 95%% CI %lf to %lf (%d",
                          &se, &low, &high, &blocks),
              4)
        << report.substr(line, 120);
    EXPECT_EQ(blocks, c.blocks);
    if (std::isnan(overall.se))
        EXPECT_NE(report.find("SE nan, 95% CI nan to nan (1 blocks"), std::string::npos);
    else
        EXPECT_NEAR(se, overall.se, 6e-7);
    // With --hudson, the next line: the whole run's Hudson's Fst (two populations: the pair's) and
    // its standard error over the same kind of blocks.
    const std::size_t hudsonLine = report.find("\nHudson's Fst over all sites (the pairs' mean numerator over their mean denominator): ");
    ASSERT_GT(hudsonLine, line);
    double hudsonValue = 0, hudsonReported = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + report.find("): ", hudsonLine), "): %lf, SE %lf (%d", &hudsonValue,
                          &hudsonReported, &blocks),
              3);
    EXPECT_EQ(blocks, c.blocks);
    if (!std::isnan(hudsonSe.se)) {
        EXPECT_NEAR(hudsonReported, hudsonSe.se, 6e-7);
    }

    // The pairs table: the one pair is the data set, in full precision.
    const auto pairs = tableRows(readFile(dir / "pairs.tsv"));
    ASSERT_EQ(pairs.size(), 1u);
    const auto& pair = pairs[0];
    double hudsonNum = 0, hudsonDen = 0;
    for (const RatioSite& site : hudson) hudsonNum += site.num, hudsonDen += site.den;
    EXPECT_NEAR(number(pair.at("hudson_fst")), hudsonNum / hudsonDen, 1e-12);
    if (std::isnan(overall.se)) {
        for (const char* column : {"theta_se", "theta_ci95_low", "theta_ci95_high", "hudson_fst_se"})
            EXPECT_EQ(pair.at(column), "NA") << column;
    } else {
        const double thetaValue = number(pair.at("theta"));
        EXPECT_NEAR(number(pair.at("theta_se")), overall.se, 1e-12);
        EXPECT_NEAR(number(pair.at("theta_ci95_low")), thetaValue - 1.96 * overall.se, 1e-12);
        EXPECT_NEAR(number(pair.at("theta_ci95_high")), thetaValue + 1.96 * overall.se, 1e-12);
        EXPECT_NEAR(number(pair.at("hudson_fst_se")), hudsonSe.se, 1e-12);
    }

    // The windows: one per contig, each its own blocks; fewer than 20 leave NA.
    const auto windows = tableRows(readFile(dir / "windows.tsv"));
    ASSERT_EQ(windows.size(), 2u);
    for (const auto& window : windows) {
        std::vector<RatioSite> own;
        for (const RatioSite& site : theta)
            if (site.chrom == window.at("chrom")) own.push_back(site);
        const PlainJackknife plain = plainJackknife(own, c.blockSites, c.blockBp);
        SCOPED_TRACE(window.at("chrom") + ": " + std::to_string(plain.blocks) + " blocks");
        if (plain.blocks < 20)
            EXPECT_EQ(window.at("theta_se"), "NA");
        else
            EXPECT_NEAR(number(window.at("theta_se")), plain.se, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Jackknife,
    ::testing::Values(
        // 60 sites: 8 blocks of 7 and one of 4, weighted by their sizes.
        JackknifeCase{"UnequalLastBlock", 7, 0, 9},
        // An exact multiple: 10 blocks, not an eleventh empty one.
        JackknifeCase{"ExactMultiple", 6, 0, 10},
        // One site a block: the windows (30 sites each) reach 20 blocks.
        JackknifeCase{"BlocksOfOneSite", 1, 0, 60},
        // Every site in one block: no standard error.
        JackknifeCase{"OneBlock", 60, 0, 1},
        // chrA's stretches 0, 1, 2 and chrB's 2 to 5: seven blocks, not six.
        JackknifeCase{"BpBlocksStopAtTheContig", 0, 1000, 7}),
    [](const ::testing::TestParamInfo<JackknifeCase>& info) { return std::string(info.param.name); });

// Every table and the report the same bytes on one thread and on five, tested or not.
TEST(Jackknife, SameBytesOnAnyNumberOfThreads) {
    TempDir dir;
    // Enough sites for the threads to share them out in blocks.
    writeKnownVcf(dir, knownSites(5000));
    for (const char* threads : {"1", "5"}) {
        const std::string at = std::string("t") + threads;
        const RunResult run = runCommand({"run", "known.vcf", at + ".report", "--populations", "known-populations.tsv",
                                          "--sites-table", at + "-sites.tsv", "--pairs-table", at + "-pairs.tsv",
                                          "--windows", "100000", "--windows-table", at + "-windows.tsv", "--hudson",
                                          "--jackknife-block", "37", "--permutation", "--shuffles", "50", "--threads",
                                          threads, "-q"},
                                         dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
    }
    EXPECT_EQ(withoutMinutes(readFile(dir / "t1.report")), withoutMinutes(readFile(dir / "t5.report")));
    for (const char* table : {"-sites.tsv", "-pairs.tsv", "-windows.tsv"})
        EXPECT_EQ(readFile(dir / (std::string("t1") + table)), readFile(dir / (std::string("t5") + table))) << table;
}

// Without an option the tables keep their columns and the report has no line.
TEST(Jackknife, NotAskedLeavesTheReportAndTablesWithoutIt) {
    TempDir dir;
    writeKnownVcf(dir, knownSites());
    const RunResult run = runCommand({"run", "known.vcf", "known.report", "--populations", "known-populations.tsv",
                                      "--pairs-table", "pairs.tsv", "--windows", "10000", "--windows-table", "windows.tsv",
                                      "-q"},
                                     dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(readFile(dir / "known.report").find("jackknife"), std::string::npos);
    EXPECT_EQ(readFile(dir / "pairs.tsv").find("_se"), std::string::npos);
    EXPECT_EQ(readFile(dir / "windows.tsv").find("_se"), std::string::npos);
}

// Both kinds of block at once, or a block of no sites, is a usage error.
TEST(Jackknife, RefusesTwoRulesAndEmptyBlocks) {
    TempDir dir;
    writeKnownVcf(dir, knownSites());
    for (const std::vector<std::string>& rule :
         {std::vector<std::string>{"--jackknife-block", "5", "--jackknife-block-bp", "100"},
          std::vector<std::string>{"--jackknife-block", "0"}, std::vector<std::string>{"--jackknife-block-bp", "-3"}}) {
        std::vector<std::string> words = {"run", "known.vcf", "known.report", "--populations", "known-populations.tsv"};
        words.insert(words.end(), rule.begin(), rule.end());
        const RunResult run = runCommand(words, dir.path);
        EXPECT_EQ(run.exitStatus, 64) << rule[0]; // a usage error
        EXPECT_FALSE(std::filesystem::exists(dir / "known.report"));
    }
}

} // namespace
} // namespace zelvora::testing
