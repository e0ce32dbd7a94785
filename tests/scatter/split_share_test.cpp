// Parts that read only their share, through the real binary: an indexed VCF, an indexed BCF and a
// PLINK 1 binary set of the same calls, split into 1 to 64 parts, gather the single run's report
// and tables byte for byte (windows of positions too, whose parts read past their edges), and each part of four reads about a quarter of the records; a part
// that cannot read its share reads the whole input and says so once; a stale or unreadable index,
// a set of parts read in two ways and shares that do not tile are refused, nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vcf/vcf_test_files.hpp"

namespace zelvora {
namespace {

using testing::readFile;
using testing::RunResult;
using testing::runCommand;
using testing::TempDir;
using testing::writeFile;

constexpr int N_SAMPLES = 18;
constexpr const char* CONTIGS[] = {"chrA", "chrB", "chrC"};

// Per sample its count of ALT copies (0, 1, 2) or -1 for a missing call.
struct Site {
    std::string contig;
    long long pos;
    std::vector<int> altCopies;
};

// About one site per 16,384 positions of three contigs (the grid the shares are cut on), a few of
// them monomorphic (left out by the default filter) and some calls missing. With
// `firstContigMonomorphic` every site of the first contig has one allele: the run keeps one contig.
std::vector<Site> sites(bool firstContigMonomorphic) {
    std::vector<Site> list;
    std::uint32_t state = 2027;
    const auto draw = [&state](std::uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    for (int c = 0; c < 3; ++c) {
        long long pos = 1 + draw(5000);
        for (int s = 0; s < 120; ++s, pos += 14000 + draw(5000)) {
            Site site{CONTIGS[c], pos, {}};
            const bool monomorphic = (c == 0 && firstContigMonomorphic) || draw(10) == 0;
            for (int i = 0; i < N_SAMPLES; ++i) {
                const std::uint32_t call = draw(12);
                site.altCopies.push_back(call == 0 ? -1 : monomorphic ? 0 : static_cast<int>(call % 3));
            }
            list.push_back(site);
        }
    }
    return list;
}

std::string vcfText(const std::vector<Site>& list) {
    std::string text = "##fileformat=VCFv4.2\n";
    for (const char* contig : CONTIGS) text += std::string("##contig=<ID=") + contig + ",length=3000000>\n";
    text += "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
            "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (int i = 1; i <= N_SAMPLES; ++i) text += "\ts" + std::to_string(i);
    text += "\n";
    for (const Site& site : list) {
        std::vector<std::string> calls;
        for (int copies : site.altCopies) calls.push_back(copies < 0 ? "./." : copies == 0 ? "0/0" : copies == 1 ? "0/1" : "1/1");
        text += testing::vcfRecord(site.contig, site.pos, "A", "G", calls);
    }
    return text;
}

// The same calls as a SNP-major .bed (allele 2 the REF, as the run reads it) with its .bim and .fam.
void writeBedSet(const std::filesystem::path& stem, const std::vector<Site>& list) {
    std::string bed = {'\x6c', '\x1b', '\x01'}, bim;
    for (const Site& site : list) {
        std::string row((N_SAMPLES + 3) / 4, '\0');
        for (int i = 0; i < N_SAMPLES; ++i) {
            const int alt = site.altCopies[static_cast<std::size_t>(i)];
            // Two bits a call: 00 two of allele 1 (ALT), 01 missing, 10 one of each, 11 two of allele 2.
            const unsigned code = alt < 0 ? 1u : alt == 2 ? 0u : alt == 1 ? 2u : 3u;
            row[static_cast<std::size_t>(i / 4)] = static_cast<char>(
                static_cast<unsigned char>(row[static_cast<std::size_t>(i / 4)]) | (code << (2 * (i % 4))));
        }
        bed += row;
        bim += site.contig + "\t.\t0\t" + std::to_string(site.pos) + "\tG\tA\n";
    }
    writeFile(stem.string() + ".bed", bed);
    writeFile(stem.string() + ".bim", bim);
    std::string fam;
    for (int i = 1; i <= N_SAMPLES; ++i) fam += "f s" + std::to_string(i) + " 0 0 0 -9\n";
    writeFile(stem.string() + ".fam", fam);
}

std::string populationMap() {
    std::string text;
    for (int i = 1; i <= N_SAMPLES; ++i) text += "s" + std::to_string(i) + "\t" + (i % 3 == 0 ? "Loch" : i % 3 == 1 ? "Burn" : "Firth") + "\n";
    return text;
}

// The three inputs of one set of calls in `dir`: calls.vcf.gz (.tbi), calls.bcf (.csi), calls.bed.
void writeInputs(const TempDir& dir, bool firstContigMonomorphic) {
    const std::string text = vcfText(sites(firstContigMonomorphic));
    testing::writeBgzipped(dir / "calls.vcf.gz", text);
    testing::writeTabixIndex(dir / "calls.vcf.gz");
    testing::writeIndexedBcf(dir / "calls.vcf.gz", dir / "calls.bcf");
    writeBedSet(dir / "calls", sites(firstContigMonomorphic));
    writeFile(dir / "map.tsv", populationMap());
    // Nested, overlapping and unsorted intervals, one past the sites.
    writeFile(dir / "regions.bed", "chrB\t0\t900000\tall\nchrA\t100000\t400000\tmiddle\nchrA\t150000\t200000\tinner\n"
                                   "chrC\t1500000\t1800000\tlate\nchrA\t350000\t700000\tover\n");
}

const std::vector<std::string> OPTIONS = {"--populations", "map.tsv", "--permutation", "--shuffles", "60",
                                          "--jackknife-block", "7", "-q"};

RunResult runPart(const TempDir& dir, const std::string& input, int k, int n, const std::string& name,
                  std::vector<std::string> more = {}) {
    std::vector<std::string> words = {"run", input, "--part", std::to_string(k) + "/" + std::to_string(n), "--partial", name};
    words.insert(words.end(), OPTIONS.begin(), OPTIONS.end());
    words.insert(words.end(), more.begin(), more.end());
    return runCommand(words, dir.path);
}

// The records a part said it read of its share ("... read only its share of FILE: R records, ...").
long long recordsRead(const RunResult& part) {
    std::smatch match;
    if (!std::regex_search(part.errors, match, std::regex(R"(read only its share of [^:]+: (\d+) records?,)"))) return -1;
    return std::stoll(match[1]);
}

struct ShareCase {
    const char* name;
    const char* input;
    bool firstContigMonomorphic;
    const char* windows; // a rule of positions, whose parts read past their edges; "" for none
    // Options of another table (windows of sites or of regions, the pairs) and the gather's table
    // of them, empty for none; with `readsWhole` a part reads the whole input with them.
    std::vector<std::string> more = {};
    std::vector<std::string> moreTable = {};
    bool readsWhole = false;
};

class SharedSplit : public ::testing::TestWithParam<ShareCase> {};

// N from 1 to 64 (a selection, so that the sweep stays short): every part reads its share, and the
// gather is the single run, report, sites and alleles tables, byte for byte.
TEST_P(SharedSplit, GathersTheSingleRunsBytesForAnyNumberOfParts) {
    const ShareCase c = GetParam();
    TempDir dir;
    writeInputs(dir, c.firstContigMonomorphic);
    std::vector<std::string> single = {"run", c.input, "single.txt", "--sites-table", "single-sites.tsv",
                                       "--alleles-table", "single-alleles.tsv"};
    single.insert(single.end(), OPTIONS.begin(), OPTIONS.end());
    const bool windows = *c.windows != '\0';
    const std::vector<std::string> rule = windows ? std::vector<std::string>{"--windows", c.windows} : std::vector<std::string>{};
    if (windows) single.insert(single.end(), {"--windows", c.windows, "--windows-table", "single-windows.tsv"});
    const bool readsWhole = c.readsWhole;
    const bool moreTable = !c.more.empty();
    if (moreTable) {
        for (const std::string& word : c.more)
            if (word != "--pairs") single.push_back(word);
        single.insert(single.end(), {c.moreTable[0], "single-" + c.moreTable[1]});
    }
    std::vector<std::string> partOptions = rule;
    partOptions.insert(partOptions.end(), c.more.begin(), c.more.end());
    const RunResult whole = runCommand(single, dir.path);
    ASSERT_EQ(whole.exitStatus, 0) << whole.errors;
    for (int n : {1, 2, 3, 7, 16, 64}) {
        SCOPED_TRACE(std::to_string(n) + " parts");
        std::vector<std::string> gather = {"gather"};
        long long records = 0;
        for (int k = 1; k <= n; ++k) {
            const std::string name = "p" + std::to_string(k) + "-" + std::to_string(n) + ".partial";
            const RunResult part = runPart(dir, c.input, k, n, name, partOptions);
            ASSERT_EQ(part.exitStatus, 0) << part.errors;
            ASSERT_TRUE(readsWhole || recordsRead(part) >= 0) << part.errors;
            records += readsWhole ? 360 / n + (k <= 360 % n ? 1 : 0) : recordsRead(part);
            gather.push_back(name);
        }
        // With windows a part reads past its edges, so records are read twice.
        if (windows || (moreTable && !readsWhole)) {
            EXPECT_GE(records, 360);
        } else {
            EXPECT_EQ(records, 360) << "the shares hold every record once";
        }
        if (windows) gather.insert(gather.end(), {"--windows-table", "gathered-windows.tsv"});
        if (moreTable) gather.insert(gather.end(), {c.moreTable[0], "gathered-" + c.moreTable[1]});
        for (const char* word : {"gathered.txt", "--sites-table", "gathered-sites.tsv", "--alleles-table", "gathered-alleles.tsv"})
            gather.emplace_back(word);
        const RunResult gathered = runCommand(gather, dir.path);
        ASSERT_EQ(gathered.exitStatus, 0) << gathered.errors;
        EXPECT_EQ(testing::withoutMinutes(readFile(dir / "gathered.txt")), testing::withoutMinutes(readFile(dir / "single.txt")));
        EXPECT_EQ(readFile(dir / "gathered-sites.tsv"), readFile(dir / "single-sites.tsv"));
        EXPECT_EQ(readFile(dir / "gathered-alleles.tsv"), readFile(dir / "single-alleles.tsv"));
        if (windows) {
            EXPECT_EQ(readFile(dir / "gathered-windows.tsv"), readFile(dir / "single-windows.tsv"));
        }
        if (moreTable) {
            EXPECT_EQ(readFile(dir / ("gathered-" + c.moreTable[1])), readFile(dir / ("single-" + c.moreTable[1])));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, SharedSplit,
                         ::testing::Values(ShareCase{"IndexedVcf", "calls.vcf.gz", false, ""},
                                           ShareCase{"IndexedBcf", "calls.bcf", false, ""},
                                           ShareCase{"PlinkBed", "calls.bed", false, ""},
                                           ShareCase{"OneContigKept", "calls.vcf.gz", true, ""},
                                           // Windows longer than a share at 64 parts, and clipped at
                                           // the contigs' ends.
                                           ShareCase{"VcfWindows", "calls.vcf.gz", false, "120000:50000"},
                                           ShareCase{"BcfWindowsOneContig", "calls.bcf", true, "30000"},
                                           // Intervals that cross the shares' edges, read whole.
                                           ShareCase{"BcfRegions", "calls.bcf", false, "", {"--regions", "regions.bed"},
                                                     {"--windows-table", "windows.tsv"}},
                                           // Parts that read the whole input, of an indexed file.
                                           ShareCase{"VcfWindowsOfSites", "calls.vcf.gz", false, "", {"--windows", "snps:7:3"},
                                                     {"--windows-table", "windows.tsv"}, true},
                                           ShareCase{"VcfPairs", "calls.vcf.gz", false, "", {"--pairs"},
                                                     {"--pairs-table", "pairs.tsv"}, true}),
                         [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

// Each of four parts reads at most 1.2 quarters of the 360 records, and its first line says how
// many sites it kept.
TEST(SharedSplit, APartOfFourReadsAboutAQuarterOfTheRecords) {
    TempDir dir;
    writeInputs(dir, false);
    for (const char* input : {"calls.vcf.gz", "calls.bcf", "calls.bed"})
        for (int k = 1; k <= 4; ++k) {
            const RunResult part = runPart(dir, input, k, 4, "p.partial");
            ASSERT_EQ(part.exitStatus, 0) << part.errors;
            EXPECT_LE(recordsRead(part), 108) << input << " part " << k << ": " << part.errors;
            EXPECT_GE(recordsRead(part), 60) << input << " part " << k << ": " << part.errors;
            EXPECT_TRUE(std::regex_search(part.errors, std::regex(std::string("^zelvora: read ") + input +
                                                                  R"(: \d+ sites? of \d contigs?, 18 samples in 3 populations\n)")))
                << part.errors;
        }
}

// What a part cannot read as a share it reads whole, and says so once, after its reading's line.
TEST(SharedSplit, APartThatCannotReadItsShareReadsTheWholeFileAndSaysSoOnce) {
    TempDir dir;
    writeInputs(dir, false);
    const std::string text = vcfText(sites(false));
    testing::writeBgzipped(dir / "unindexed.vcf.gz", text);
    writeFile(dir / "plain.vcf", text);
    struct Case {
        std::string input;
        std::vector<std::string> more;
        std::string said;
    };
    for (const Case& c : {Case{"unindexed.vcf.gz", {}, "it has no index (.tbi or .csi); with an index beside it"},
                          Case{"plain.vcf", {}, "it is not bgzipped, so it cannot have an index"},
                          Case{"calls.vcf.gz", {"--windows", "snps:5"}, "a part with windows of sites (--windows snps:K)"},
                          Case{"calls.bcf", {"--pairs"}, "a part with --pairs takes its pairs over every site"},
                          Case{"calls.bed", {"--windows", "50000"}, "a part of a PLINK set with windows reads every site"}}) {
        const RunResult part = runPart(dir, c.input, 2, 3, "p.partial", c.more);
        ASSERT_EQ(part.exitStatus, 0) << part.errors;
        EXPECT_TRUE(part.errors.rfind("zelvora: read " + c.input + ": 3", 0) == 0) << part.errors;
        const std::string whole = "zelvora: part 2 of 3 read the whole of " + c.input + ": ";
        EXPECT_NE(part.errors.find(whole + c.said), std::string::npos) << part.errors;
        EXPECT_EQ(part.errors.find(whole), part.errors.rfind(whole)) << "said once";
        EXPECT_NE(readFile(dir / "p.partial").find("\nrange all\n"), std::string::npos);
    }
}

// Refused, status 2, one line naming the file, nothing written: a part whose index is older than
// its data or cannot be read; a gather of parts read in two ways, or whose shares do not tile, or
// whose every call is missing.
TEST(SharedSplit, RefusesAStaleIndexAndSharesThatDoNotTile) {
    TempDir dir;
    writeInputs(dir, false);
    std::filesystem::copy_file(dir / "calls.vcf.gz", dir / "stale.vcf.gz");
    std::filesystem::copy_file(dir / "calls.vcf.gz.tbi", dir / "stale.vcf.gz.tbi");
    std::filesystem::last_write_time(dir / "stale.vcf.gz.tbi",
                                     std::filesystem::last_write_time(dir / "stale.vcf.gz") - std::chrono::hours(1));
    std::filesystem::copy_file(dir / "calls.vcf.gz", dir / "damaged.vcf.gz");
    writeFile(dir / "damaged.vcf.gz.tbi", "no index");
    for (const auto& [input, said] : {std::pair<std::string, std::string>{"stale.vcf.gz", "zelvora: the index stale.vcf.gz.tbi is older than stale.vcf.gz"},
                                      {"damaged.vcf.gz", "zelvora: the index damaged.vcf.gz.tbi of damaged.vcf.gz cannot be read"}}) {
        const RunResult part = runPart(dir, input, 1, 2, "refused.partial");
        EXPECT_EQ(part.exitStatus, 2);
        EXPECT_EQ(part.errors.rfind(said, 0), 0u) << part.errors;
        EXPECT_EQ(std::count(part.errors.begin(), part.errors.end(), '\n'), 1) << part.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "refused.partial"));
    }
    std::filesystem::copy_file(dir / "calls.vcf.gz", dir / "unindexed.vcf.gz");
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(runPart(dir, "calls.vcf.gz", k, 3, "p" + std::to_string(k)).exitStatus, 0);
    ASSERT_EQ(runPart(dir, "unindexed.vcf.gz", 2, 3, "whole2").exitStatus, 0);
    // A share's edge moved: part 2 ends where part 3 does not start.
    std::string moved = readFile(dir / "p2");
    moved = std::regex_replace(moved, std::regex("\nrange (\\S+) (\\S+)\n"), "\nrange $1 0:999\n");
    writeFile(dir / "moved2", moved);
    for (const auto& [second, said] :
         {std::pair<std::string, std::string>{"whole2", "zelvora: The partial whole2 (part 2 of 3) read all of the input, and p1 (part 1 of 3) only its share"},
          {"moved2", "zelvora: The partial p3 (part 3 of 3) reads the input from "}}) {
        const RunResult gathered = runCommand({"gather", "p1", second, "p3", "gathered.txt"}, dir.path);
        EXPECT_EQ(gathered.exitStatus, 2);
        EXPECT_EQ(gathered.errors.rfind(said, 0), 0u) << gathered.errors;
        EXPECT_EQ(std::count(gathered.errors.begin(), gathered.errors.end(), '\n'), 1) << gathered.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "gathered.txt"));
    }
    // Shares whose every call is missing: each part holds sites, the run of them none scored,
    // which the single run refuses in these words.
    std::vector<Site> missing = sites(false);
    for (Site& site : missing) site.altCopies.assign(N_SAMPLES, -1);
    testing::writeBgzipped(dir / "missing.vcf.gz", vcfText(missing));
    testing::writeTabixIndex(dir / "missing.vcf.gz");
    std::vector<std::string> gather = {"gather", "m1", "m2", "gathered.txt"};
    for (int k = 1; k <= 2; ++k)
        ASSERT_EQ(runPart(dir, "missing.vcf.gz", k, 2, "m" + std::to_string(k), {"--keep-monomorphic"}).exitStatus, 0);
    const RunResult single = runCommand({"run", "missing.vcf.gz", "single.txt", "--populations", "map.tsv", "--keep-monomorphic"}, dir.path);
    const RunResult gathered = runCommand(gather, dir.path);
    EXPECT_EQ(gathered.exitStatus, 2);
    EXPECT_EQ(gathered.errors, "zelvora: every call of the 360 SNP sites kept is missing\n");
    EXPECT_NE(single.errors.find(gathered.errors), std::string::npos) << single.errors;
    EXPECT_FALSE(std::filesystem::exists(dir / "gathered.txt"));
}

} // namespace
} // namespace zelvora
