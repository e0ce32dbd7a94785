// The kinds of windows through the real binary, on small VCFs written here: windows clipped at
// their contig's end, windows of K sites, windows of BED intervals, --min-sites. Each window's
// values are sums made here from the sites table's components; a window's test results are
// those of the same window tested alone; split runs gather the single run's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "tables/report_agreement.hpp"

namespace zelvora {
namespace {

using testing::ParsedTable;
using testing::parseTable;
using testing::RunResult;
using testing::TempDir;

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

struct Contig {
    std::string name;
    long long headerLength; // 0: the header gives no length
    std::vector<long long> positions;
};

// Evenly spaced positions from `first`, `count` of them, `gap` apart.
std::vector<long long> spaced(long long first, int count, long long gap) {
    std::vector<long long> positions;
    for (int k = 0; k < count; ++k) positions.push_back(first + k * gap);
    return positions;
}

// Two contigs of sites with differentiated populations: chr1 of 30 sites to 2,900 (length 3,000
// in the header), chr2 of 15 sites to 1,420 (length 1,500).
std::vector<Contig> twoContigs(bool lengths) {
    return {{"chr1", lengths ? 3000 : 0, spaced(100, 30, 96)}, {"chr2", lengths ? 1500 : 0, spaced(20, 15, 100)}};
}

// A VCF of three populations of six diploid samples, and its population map; genotypes drawn
// from a fixed generator with a frequency per population and site.
void writeVcf(const TempDir& dir, const std::vector<Contig>& contigs) {
    std::string text = "##fileformat=VCFv4.2\n";
    for (const Contig& c : contigs)
        text += "##contig=<ID=" + c.name + (c.headerLength > 0 ? ",length=" + std::to_string(c.headerLength) : "") + ">\n";
    text += "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    std::string map;
    for (int i = 0; i < 18; ++i) {
        const std::string sample = "S" + std::to_string(i + 1);
        text += "\t" + sample;
        map += sample + "\tPop" + std::to_string(i / 6 + 1) + "\n";
    }
    text += "\n";
    std::uint64_t state = 12345;
    auto draw = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (const Contig& c : contigs) {
        for (long long pos : c.positions) {
            text += c.name + "\t" + std::to_string(pos) + "\t.\tA\tG\t.\tPASS\t.\tGT";
            double freq[3];
            for (double& f : freq) f = 0.1 + 0.8 * draw();
            for (int i = 0; i < 18; ++i) {
                const double f = freq[i / 6];
                text += std::string("\t") + (draw() < f ? "1" : "0") + "/" + (draw() < f ? "1" : "0");
            }
            text += "\n";
        }
    }
    testing::writeFile(dir / "in.vcf", text);
    testing::writeFile(dir / "map.tsv", map);
}

struct TablesRun {
    RunResult result;
    ParsedTable sites;
    ParsedTable windows;
};

// `zelvora run in.vcf report.txt --populations map.tsv --sites-table sites.tsv --windows-table
// windows.tsv -q` and the arguments given.
TablesRun runWindows(const TempDir& dir, const std::vector<std::string>& more) {
    std::vector<std::string> words = {"run", "in.vcf", "report.txt", "--populations", "map.tsv", "--sites-table",
                                      "sites.tsv", "--windows-table", "windows.tsv", "-q"};
    words.insert(words.end(), more.begin(), more.end());
    TablesRun run;
    run.result = testing::runCommand(words, dir.path);
    if (run.result.exitStatus != 0) return run;
    run.sites = parseTable(testing::readFile(dir / "sites.tsv"));
    run.windows = parseTable(testing::readFile(dir / "windows.tsv"));
    return run;
}

// The sums of the sites table's components over the rows `take` keeps.
struct Sums {
    int nTheta = 0;
    double a = 0, b = 0, c = 0;
    long long firstPos = -1, lastPos = -1;
};

template <typename Keep>
Sums sumSites(const ParsedTable& sites, Keep take) {
    Sums sums;
    for (std::size_t s = 0; s < sites.rows.size(); ++s) {
        const auto& site = sites.rows[s];
        if (!take(s, site.at("chrom"), std::stoll(site.at("position")))) continue;
        if (sums.firstPos < 0) sums.firstPos = std::stoll(site.at("position"));
        sums.lastPos = std::stoll(site.at("position"));
        if (site.at("theta") == "NA") continue;
        ++sums.nTheta;
        sums.a += testing::value(site.at("theta_a"));
        sums.b += testing::value(site.at("theta_b"));
        sums.c += testing::value(site.at("theta_c"));
    }
    return sums;
}

// A window's n_sites, theta and components are the sums' (theta the ratio of sums).
void expectSums(const std::map<std::string, std::string>& window, const Sums& sums) {
    EXPECT_EQ(window.at("n_sites"), std::to_string(sums.nTheta));
    const double den = (sums.a + sums.b) + sums.c;
    EXPECT_TRUE(same(testing::value(window.at("theta")), sums.nTheta > 0 ? sums.a / den : std::nan(""))) << window.at("theta");
    EXPECT_TRUE(same(testing::value(window.at("theta_num")), sums.nTheta > 0 ? sums.a : std::nan("")));
    EXPECT_TRUE(same(testing::value(window.at("theta_den")), sums.nTheta > 0 ? den : std::nan("")));
}

// A header's length ends its contig's windows; without one a window keeps its whole size; a
// header whose contig is shorter than its sites ends the windows at the last site.
TEST(WindowKinds, SlidingWindowsEndAtTheirContigsEnd) {
    const struct {
        const char* name;
        std::vector<Contig> contigs;
        std::map<std::string, long long> lastEnd; // the last window's end per contig
    } cases[] = {
        {"lengths", twoContigs(true), {{"chr1", 3000}, {"chr2", 1500}}},
        {"no lengths", twoContigs(false), {{"chr1", 3500}, {"chr2", 2000}}},
        {"header short of its sites", {{"chr1", 2000, spaced(100, 30, 96)}}, {{"chr1", 2884}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeVcf(dir, c.contigs);
        const TablesRun run = runWindows(dir, {"--windows", "1000:500"});
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.errors;
        std::map<std::string, long long> lastEnd;
        for (const auto& window : run.windows.rows) {
            const std::string chrom = window.at("chrom");
            const long long start = std::stoll(window.at("start")), end = std::stoll(window.at("end"));
            EXPECT_LE(end, start + 999);
            lastEnd[chrom] = end;
            expectSums(window, sumSites(run.sites, [&](std::size_t, const std::string& ch, long long pos) {
                           return ch == chrom && pos >= start && pos <= end;
                       }));
        }
        EXPECT_EQ(lastEnd, c.lastEnd);
    }
}

// K sites every STEP sites per contig: the bounds are the first and last site's positions, a
// contig's last window holds what is left, and no window starts once one reached the contig's end.
TEST(WindowKinds, WindowsOfSitesRestartAtEachContig) {
    TempDir dir;
    writeVcf(dir, twoContigs(true));
    const struct {
        std::string rule;
        std::vector<int> firstIndexes; // of each window, in the sites of its contig, chr1 then chr2
        int size;
    } cases[] = {
        {"snps:10", {0, 10, 20, 0, 10}, 10},
        {"snps:8:6", {0, 6, 12, 18, 24, 0, 6, 12}, 8},
        {"snps:4:12", {0, 12, 24, 0, 12}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const TablesRun run = runWindows(dir, {"--windows", c.rule});
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.errors;
        ASSERT_EQ(run.windows.rows.size(), c.firstIndexes.size());
        for (std::size_t w = 0; w < run.windows.rows.size(); ++w) {
            const auto& window = run.windows.rows[w];
            const std::string chrom = window.at("chrom");
            const int contigSites = chrom == "chr1" ? 30 : 15;
            const int from = c.firstIndexes[w], to = std::min(from + c.size, contigSites) - 1;
            const std::size_t offset = chrom == "chr1" ? 0 : 30;
            const Sums sums = sumSites(run.sites, [&](std::size_t s, const std::string&, long long) {
                return s >= offset + static_cast<std::size_t>(from) && s <= offset + static_cast<std::size_t>(to);
            });
            EXPECT_EQ(window.at("start"), std::to_string(sums.firstPos));
            EXPECT_EQ(window.at("end"), std::to_string(sums.lastPos));
            expectSums(window, sums);
        }
    }
}

// Every BED line a row, in the file's order, with its bounds and name as given: an interval at
// 0, one past the contig's end, overlapping, nested and unsorted ones, one without a site, one on
// a contig the data lack (counted and said). Its sites are those at start + 1 to end.
TEST(WindowKinds, RegionsKeepTheBedsLinesAndHoldTheirSites) {
    TempDir dir;
    writeVcf(dir, twoContigs(true));
    testing::writeFile(dir / "genes.bed",
                       "# genes\ntrack name=genes\nchr2\t0\t500\tfirst\nchr1\t500\t2000\touter\nchr1\t700\t900\tnested\n"
                       "chr1\t1500\t2600\toverlapping\nchr1\t2800\t9000\tpast-the-end\nchr1\t0\t50\tnone\n"
                       "chrX\t0\t100\tmissing\nchr2 100 120\n");
    const TablesRun run = runWindows(dir, {"--regions", "genes.bed"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.errors;
    EXPECT_NE(run.result.errors.find("zelvora: 1 of the 8 intervals of genes.bed lie on contigs the data lack (chrX)"),
              std::string::npos)
        << run.result.errors;
    const std::vector<std::string> columns = {"chrom", "start", "end", "name", "n_sites", "fst_w", "theta"};
    ASSERT_GE(run.windows.columns.size(), columns.size());
    EXPECT_EQ(std::vector<std::string>(run.windows.columns.begin(), run.windows.columns.begin() + 7), columns);
    const std::vector<std::vector<std::string>> bed = {
        {"chr2", "0", "500", "first"},          {"chr1", "500", "2000", "outer"},   {"chr1", "700", "900", "nested"},
        {"chr1", "1500", "2600", "overlapping"}, {"chr1", "2800", "9000", "past-the-end"},
        {"chr1", "0", "50", "none"},             {"chrX", "0", "100", "missing"},   {"chr2", "100", "120", ""}};
    ASSERT_EQ(run.windows.rows.size(), bed.size());
    for (std::size_t b = 0; b < bed.size(); ++b) {
        const auto& window = run.windows.rows[b];
        SCOPED_TRACE(bed[b][3]);
        EXPECT_EQ(window.at("chrom"), bed[b][0]);
        EXPECT_EQ(window.at("start"), bed[b][1]);
        EXPECT_EQ(window.at("end"), bed[b][2]);
        EXPECT_EQ(window.at("name"), bed[b][3]);
        const long long start = std::stoll(bed[b][1]), end = std::stoll(bed[b][2]);
        expectSums(window, sumSites(run.sites, [&](std::size_t, const std::string& ch, long long pos) {
                       return ch == bed[b][0] && pos > start && pos <= end;
                   }));
    }
}

// The same intervals read as a targets file (1-based, both ends included) give a run whose sites
// sum to each interval's window.
TEST(WindowKinds, RegionsEqualTheirIntervalsAsTargets) {
    TempDir dir;
    writeVcf(dir, twoContigs(true));
    testing::writeFile(dir / "genes.bed", "chr1\t500\t2000\touter\nchr1\t700\t900\tnested\nchr2\t0\t500\tfirst\n");
    const TablesRun run = runWindows(dir, {"--regions", "genes.bed"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.errors;
    const std::vector<std::string> targets = {"chr1\t501\t2000\n", "chr1\t701\t900\n", "chr2\t1\t500\n"};
    for (std::size_t b = 0; b < targets.size(); ++b) {
        SCOPED_TRACE(targets[b]);
        testing::writeFile(dir / "targets.tsv", targets[b]);
        const RunResult alone = testing::runCommand({"run", "in.vcf", "alone.txt", "--populations", "map.tsv", "--targets",
                                                     "targets.tsv", "--sites-table", "alone.tsv"},
                                                    dir.path);
        ASSERT_EQ(alone.exitStatus, 0) << alone.errors;
        const ParsedTable sites = parseTable(testing::readFile(dir / "alone.tsv"));
        expectSums(run.windows.rows[b], sumSites(sites, [](std::size_t, const std::string&, long long) { return true; }));
    }
}

// Nested intervals are tested as well as any: each window's p-values and points are those of
// its interval given alone (the same shuffles, its own sites); the experimentwise threshold is
// the largest over all windows.
TEST(WindowKinds, NestedRegionsTestAsTheirIntervalsAlone) {
    TempDir dir;
    writeVcf(dir, twoContigs(true));
    const std::vector<std::string> lines = {"chr1\t0\t3000\tall\n", "chr1\t500\t1500\tinner\n", "chr1\t800\t1000\tinmost\n",
                                            "chr1\t1200\t2500\tacross\n", "chr2\t200\t900\tother\n"};
    std::string bed;
    for (const std::string& line : lines) bed += line;
    testing::writeFile(dir / "genes.bed", bed);
    const std::vector<std::string> test = {"--permutation", "--shuffles", "199", "--threads", "3"};
    std::vector<std::string> more = {"--regions", "genes.bed"};
    more.insert(more.end(), test.begin(), test.end());
    const TablesRun run = runWindows(dir, more);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.errors;
    double largest = -1;
    for (std::size_t b = 0; b < lines.size(); ++b) {
        SCOPED_TRACE(lines[b]);
        testing::writeFile(dir / "alone.bed", lines[b]);
        std::vector<std::string> alone = {"--regions", "alone.bed"};
        alone.insert(alone.end(), test.begin(), test.end());
        const TablesRun single = runWindows(dir, alone);
        ASSERT_EQ(single.result.exitStatus, 0) << single.result.errors;
        for (const char* column : {"fst_w", "theta", "fst_w_perm_95", "fst_w_perm_99", "theta_perm_95", "theta_perm_99",
                                   "fst_w_p", "theta_p"})
            EXPECT_EQ(run.windows.rows[b].at(column), single.windows.rows[0].at(column)) << column;
        largest = std::max(largest, testing::floatValue(single.windows.rows[0].at("theta_experimentwise_99")));
    }
    EXPECT_LE(testing::floatValue(run.windows.rows[0].at("theta_experimentwise_99")), largest);
}

// A window of fewer than K sites keeps its row and its components but has no values, no p and no
// q, and stays out of the experimentwise maxima: its results are those of the windows that
// remain, given as intervals of their own.
TEST(WindowKinds, WindowsBelowMinSitesAreLeftOutOfTheTest) {
    TempDir dir;
    writeVcf(dir, twoContigs(true));
    const std::vector<std::string> test = {"--permutation", "--shuffles", "99"};
    std::vector<std::string> more = {"--windows", "600:300", "--min-sites", "6"};
    more.insert(more.end(), test.begin(), test.end());
    const TablesRun run = runWindows(dir, more);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.errors;
    std::string bed;
    std::vector<std::size_t> kept;
    for (std::size_t w = 0; w < run.windows.rows.size(); ++w) {
        const auto& window = run.windows.rows[w];
        if (std::stoi(window.at("n_sites")) >= 6) {
            kept.push_back(w);
            bed += window.at("chrom") + "\t" + std::to_string(std::stoll(window.at("start")) - 1) + "\t" + window.at("end") + "\n";
            continue;
        }
        for (const char* column : {"fst_w", "theta", "fst_w_perm_95", "theta_perm_99", "fst_w_p", "theta_p", "fst_w_q",
                                   "theta_q", "fst_w_p_experimentwise", "theta_p_experimentwise"})
            EXPECT_EQ(window.at(column), "NA") << column;
        EXPECT_NE(window.at("theta_num"), "NA");
    }
    ASSERT_FALSE(kept.empty());
    ASSERT_LT(kept.size(), run.windows.rows.size());
    testing::writeFile(dir / "kept.bed", bed);
    std::vector<std::string> asRegions = {"--regions", "kept.bed"};
    asRegions.insert(asRegions.end(), test.begin(), test.end());
    const TablesRun regions = runWindows(dir, asRegions);
    ASSERT_EQ(regions.result.exitStatus, 0) << regions.result.errors;
    for (std::size_t k = 0; k < kept.size(); ++k)
        for (const char* column : {"theta", "theta_p", "fst_w_q", "theta_q", "fst_w_p_experimentwise", "theta_p_experimentwise",
                                   "fst_w_experimentwise_95", "theta_experimentwise_99"})
            EXPECT_EQ(run.windows.rows[kept[k]].at(column), regions.windows.rows[k].at(column)) << column;
}

// Every kind of window through a split run: the gather writes the single run's report and
// windows table, byte for byte, for any number of parts.
TEST(WindowKinds, SplitRunsGatherTheSingleRunsBytes) {
    TempDir dir;
    writeVcf(dir, twoContigs(true));
    testing::writeFile(dir / "genes.bed", "chr1\t0\t3000\tall\nchr2\t0\t700\ta\nchr1\t500\t1500\tb\nchr1\t800\t1000\tc\n"
                                          "chr1\t1200\t2500\td\nchrX\t0\t10\te\n");
    const std::vector<std::vector<std::string>> kinds = {
        {"--regions", "genes.bed"}, {"--windows", "snps:7:3", "--min-sites", "5"}, {"--windows", "1000:400"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind[1]);
        std::vector<std::string> words = {"run", "in.vcf", "whole.txt", "--populations", "map.tsv", "--windows-table",
                                          "whole.tsv", "--permutation", "--shuffles", "99", "-q"};
        words.insert(words.end(), kind.begin(), kind.end());
        ASSERT_EQ(testing::runCommand(words, dir.path).exitStatus, 0);
        for (int n : {1, 3, 7}) {
            std::vector<std::string> gather = {"gather"};
            for (int k = 1; k <= n; ++k) {
                const std::string name = "part-" + std::to_string(k) + ".partial";
                std::vector<std::string> part = {"run", "in.vcf", "--populations", "map.tsv", "--permutation", "--shuffles",
                                                 "99", "-q", "--part", std::to_string(k) + "/" + std::to_string(n),
                                                 "--partial", name};
                part.insert(part.end(), kind.begin(), kind.end());
                const RunResult result = testing::runCommand(part, dir.path);
                ASSERT_EQ(result.exitStatus, 0) << result.errors;
                gather.push_back(name);
            }
            for (const char* word : {"gathered.txt", "--windows-table", "gathered.tsv"}) gather.emplace_back(word);
            const RunResult gathered = testing::runCommand(gather, dir.path);
            ASSERT_EQ(gathered.exitStatus, 0) << gathered.errors;
            EXPECT_EQ(testing::withoutMinutes(testing::readFile(dir / "gathered.txt")),
                      testing::withoutMinutes(testing::readFile(dir / "whole.txt")));
            EXPECT_EQ(testing::readFile(dir / "gathered.tsv"), testing::readFile(dir / "whole.tsv")) << n << " parts";
        }
    }
}

// A partial of the former version (a windows line of SIZE STEP, contigs without lengths) still
// gathers: its windows are the sliding windows it was made with.
TEST(WindowKinds, PartialsOfTheFormerVersionStillGather) {
    TempDir dir;
    writeVcf(dir, twoContigs(false));
    const std::vector<std::string> common = {"in.vcf", "--populations", "map.tsv", "--permutation", "--shuffles", "99",
                                             "-q", "--windows", "1000:500"};
    std::vector<std::string> whole = {"run", "in.vcf", "whole.txt", "--windows-table", "whole.tsv"};
    whole.insert(whole.end(), common.begin() + 1, common.end());
    ASSERT_EQ(testing::runCommand(whole, dir.path).exitStatus, 0);
    std::vector<std::string> gather = {"gather"};
    for (int k = 1; k <= 3; ++k) {
        std::vector<std::string> part = {"run"};
        part.insert(part.end(), common.begin(), common.end());
        const std::string name = "part-" + std::to_string(k) + ".partial";
        part.insert(part.end(), {"--part", std::to_string(k) + "/3", "--partial", name});
        ASSERT_EQ(testing::runCommand(part, dir.path).exitStatus, 0);
        std::string text = testing::readFile(dir / name);
        text = std::regex_replace(text, std::regex("^zelvora-partial \\d+\n"), "zelvora-partial 2\n");
        text = std::regex_replace(text, std::regex("\nrange all\n"), "\n");
        text = std::regex_replace(text, std::regex("\nwindows (\\d+):(\\d+) 0 "), "\nwindows $1 $2 ");
        text = std::regex_replace(text, std::regex("\ncontig 0 "), "\ncontig ");
        ASSERT_EQ(text.find("zelvora-partial 2\n"), 0u);
        ASSERT_NE(text.find("\nwindows 1000 500 "), std::string::npos);
        testing::writeFile(dir / ("old-" + name), text);
        gather.push_back("old-" + name);
    }
    for (const char* word : {"gathered.txt", "--windows-table", "gathered.tsv"}) gather.emplace_back(word);
    const RunResult gathered = testing::runCommand(gather, dir.path);
    ASSERT_EQ(gathered.exitStatus, 0) << gathered.errors;
    EXPECT_EQ(testing::withoutMinutes(testing::readFile(dir / "gathered.txt")),
              testing::withoutMinutes(testing::readFile(dir / "whole.txt")));
    EXPECT_EQ(testing::readFile(dir / "gathered.tsv"), testing::readFile(dir / "whole.tsv"));
}

// What is refused: one line, a usage status or that of a bad input, and nothing written.
TEST(WindowKinds, BadWindowsAndRegionsAreRefusedWritingNothing) {
    const struct {
        const char* name;
        std::string bed;
        std::vector<std::string> arguments;
        int status;
        std::string message;
        bool textInput = false; // the input file of six populations in place of the VCF
    } cases[] = {
        {"end before start", "chr1\t100\t50\n", {"--regions", "r.bed"}, 2,
         "zelvora: r.bed line 1: the end (50) is not past the start (100)\n"},
        {"end at start", "# x\nchr1\t100\t100\n", {"--regions", "r.bed"}, 2,
         "zelvora: r.bed line 2: the end (100) is not past the start (100)\n"},
        {"coordinate not a number", "chr1\t1e3\t2000\n", {"--regions", "r.bed"}, 2,
         "zelvora: r.bed line 1: chrom, start and end expected, start and end whole numbers from 0 to 2147483647\n"},
        {"negative start", "chr1\t-5\t20\n", {"--regions", "r.bed"}, 2, "zelvora: r.bed line 1: chrom, start and end expected"},
        // Not found is status 1 with the system's reason, as for the input, the map or a targets file.
        {"no such BED", "", {"--regions", "none.bed"}, 1,
         "zelvora: The file none.bed could not be opened\nzelvora: Reason: No such file or directory\n"},
        {"snps:0", "", {"--windows", "snps:0"}, 64,
         "zelvora: --windows: \"snps:0\" is not snps:K or snps:K:STEP, whole numbers of sites from 1 to 2147483647\n"},
        {"snps without K", "", {"--windows", "snps:"}, 64, "is not snps:K or snps:K:STEP"},
        {"both kinds", "chr1\t0\t10\n", {"--windows", "100", "--regions", "r.bed"}, 64, "excludes"},
        {"min-sites of 0", "", {"--windows", "100", "--min-sites", "0"}, 64, "--min-sites"},
        {"an input file's sites have no contig", "chr1\t0\t10\n", {"--regions", "r.bed"}, 2,
         "zelvora: --regions needs the sites' contigs: those of an input file have none (a VCF or a PLINK set has them)\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeVcf(dir, twoContigs(true));
        if (!c.bed.empty()) testing::writeFile(dir / "r.bed", c.bed);
        std::vector<std::string> words = {"run", "in.vcf", "report.txt", "--populations", "map.tsv", "--windows-table",
                                          "windows.tsv", "-q"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        if (c.textInput) words = {"run", testing::fixturePath("generated-6-populations-20-sites.txt"), "report.txt",
                                  "--windows-table", "windows.tsv", "--regions", "r.bed"};
        const RunResult result = testing::runCommand(words, dir.path);
        EXPECT_EQ(result.exitStatus, c.status) << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        // A bad BED is told before the input is read: its line alone.
        if (c.status == 2) {
            EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "report.txt"));
        EXPECT_FALSE(std::filesystem::exists(dir / "windows.tsv"));
    }
}

} // namespace
} // namespace zelvora
