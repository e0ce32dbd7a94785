// `zelvora run DATA.bed` through the real binary: a PLINK 1 binary set written here, two bits a
// call, gives the report, tables and read summary of the same calls written as a VCF (samples in
// another order than the .fam's or in runs of its order, a sample count that is no multiple of four, missing calls, a
// variant without its first allele, an indel, two contigs); the populations may come from the
// .fam's family IDs; a split run gathers the single run's bytes; every broken set is refused in
// one line, naming the file, with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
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

// One variant of the set: where, allele 1 and allele 2 as the .bim has them, and per sample of
// the .fam its count of allele 2 (0, 1, 2) or -1 for a missing call.
struct Variant {
    std::string chrom;
    long long pos;
    std::string allele1;
    std::string allele2;
    std::vector<int> copiesOfAllele2;
};

struct Sample {
    std::string family;
    std::string id;
};

constexpr int N_SAMPLES = 11; // two bytes and three calls a variant

std::vector<Sample> samples() {
    std::vector<Sample> list;
    for (int i = 1; i <= N_SAMPLES; ++i) list.push_back({i % 3 == 0 ? "Lake" : i % 3 == 1 ? "River" : "Sea",
                                                         "s" + std::to_string(i)});
    return list;
}

std::vector<Variant> variants() {
    std::vector<Variant> list;
    std::uint32_t state = 12345;
    const char* bases[] = {"A", "C", "G", "T"};
    for (int v = 0; v < 40; ++v) {
        Variant variant{v < 25 ? "chr1" : "chr2", 100 + 37LL * v, bases[v % 4], bases[(v + 1 + v / 4) % 4], {}};
        if (variant.allele1 == variant.allele2) variant.allele2 = bases[(v + 2) % 4];
        for (int i = 0; i < N_SAMPLES; ++i) {
            state = state * 1103515245u + 12345u;
            const int draw = static_cast<int>((state >> 16) % 10);
            variant.copiesOfAllele2.push_back(draw == 0 ? -1 : draw % 3);
        }
        list.push_back(variant);
    }
    // A variant whose allele 1 is PLINK's "0" (none): everyone called carries allele 2 twice.
    list[7].allele1 = "0";
    for (int& copies : list[7].copiesOfAllele2)
        if (copies >= 0) copies = 2;
    // An indel, skipped as the VCF's is.
    list[12].allele1 = "AT";
    return list;
}

// Two bits a call, the first sample in the lowest bits: 00 two copies of allele 1, 01 missing,
// 10 one of each, 11 two of allele 2.
std::string bedBytes(const std::vector<Variant>& set) {
    std::string bytes = {'\x6c', '\x1b', '\x01'};
    for (const Variant& variant : set) {
        std::string row((N_SAMPLES + 3) / 4, '\0');
        for (int i = 0; i < N_SAMPLES; ++i) {
            const int copies = variant.copiesOfAllele2[static_cast<std::size_t>(i)];
            const unsigned code = copies < 0 ? 1u : copies == 0 ? 0u : copies == 1 ? 2u : 3u;
            row[static_cast<std::size_t>(i / 4)] =
                static_cast<char>(static_cast<unsigned char>(row[static_cast<std::size_t>(i / 4)]) | (code << (2 * (i % 4))));
        }
        bytes += row;
    }
    return bytes;
}

void writeBedSet(const std::filesystem::path& stem, const std::vector<Variant>& set, const std::vector<Sample>& fam) {
    writeFile(stem.string() + ".bed", bedBytes(set));
    std::string bim;
    for (const Variant& variant : set)
        bim += variant.chrom + "\t.\t0\t" + std::to_string(variant.pos) + "\t" + variant.allele1 + "\t" +
               variant.allele2 + "\n";
    writeFile(stem.string() + ".bim", bim);
    std::string famText;
    for (const Sample& sample : fam) famText += sample.family + " " + sample.id + " 0 0 0 -9\n";
    writeFile(stem.string() + ".fam", famText);
}

// The same calls as a VCF: allele 2 as REF, allele 1 as ALT ("." where there is none).
void writeVcf(const std::filesystem::path& path, const std::vector<Variant>& set, const std::vector<Sample>& fam) {
    std::vector<std::string> names;
    for (const Sample& sample : fam) names.push_back(sample.id);
    std::string text = testing::vcfHeader(names);
    for (const Variant& variant : set) {
        std::vector<std::string> calls;
        for (int copies : variant.copiesOfAllele2)
            calls.push_back(copies < 0 ? "./." : copies == 2 ? "0/0" : copies == 1 ? "0/1" : "1/1");
        text += testing::vcfRecord(variant.chrom, variant.pos, variant.allele2,
                                   variant.allele1 == "0" ? "." : variant.allele1, calls);
    }
    writeFile(path, text);
}

// The map in another order than the .fam's, so that the samples are read out of place.
std::string populationMap(const std::vector<Sample>& fam) {
    std::string text;
    for (const char* population : {"Sea", "Lake", "River"})
        for (std::size_t i = fam.size(); i-- > 0;)
            if (fam[i].family == population) text += fam[i].id + "\t" + population + "\n";
    return text;
}

std::string withoutFirstLine(const std::string& text) { return text.substr(text.find('\n') + 1); }

std::string summaryOf(const RunResult& run, const std::string& name) {
    std::string text = run.errors;
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), "FILE");
    // The test's elapsed time ("60 shuffles in 0.1 s") is the machine's, not the input's.
    return std::regex_replace(text, std::regex(R"( in [0-9]+\.[0-9] s\n)"), " in T s\n");
}

class BedInput : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<Sample> fam = samples();
    std::vector<Variant> set = variants();

    void SetUp() override {
        writeBedSet(dir / "data", set, fam);
        writeVcf(dir / "data.vcf", set, fam);
        writeFile(dir / "map.tsv", populationMap(fam));
        // Runs of neighbours in the .fam's order, whose calls are read a byte at once.
        std::string blocks;
        for (std::size_t i = 0; i < fam.size(); ++i) blocks += fam[i].id + (i < 5 ? "\tNorth\n" : "\tSouth\n");
        writeFile(dir / "blocks.tsv", blocks);
    }

    RunResult run(const std::string& input, const std::string& tag, std::vector<std::string> more = {}) {
        std::vector<std::string> words = {"run",           input,
                                          tag + ".report", "--sites-table",
                                          tag + "-sites.tsv", "--alleles-table",
                                          tag + "-alleles.tsv"};
        words.insert(words.end(), more.begin(), more.end());
        return runCommand(words, dir.path);
    }
};

TEST_F(BedInput, GivesTheReportTablesAndSummaryOfTheSameCallsFromVcf) {
    const std::vector<std::vector<std::string>> optionSets = {
        {"--populations", "map.tsv"},
        {"--populations", "blocks.tsv"},
        {"--populations", "map.tsv", "--min-maf", "0.2", "--max-missing", "0.15"},
        {"--populations", "map.tsv", "--permutation", "--shuffles", "60", "--pairs-table", "PAIRS", "--windows", "300",
         "--windows-table", "WINDOWS"},
    };
    for (std::vector<std::string> options : optionSets) {
        std::vector<std::string> forBed = options, forVcf = options;
        for (std::size_t k = 0; k < options.size(); ++k)
            if (options[k] == "PAIRS" || options[k] == "WINDOWS") {
                forBed[k] = "bed-" + options[k];
                forVcf[k] = "vcf-" + options[k];
            }
        const RunResult bed = run("data.bed", "bed", forBed);
        const RunResult vcf = run("data.vcf", "vcf", forVcf);
        ASSERT_EQ(bed.exitStatus, 0) << bed.errors;
        ASSERT_EQ(vcf.exitStatus, 0) << vcf.errors;
        // The title names the file read; everything after it is the calls'.
        EXPECT_EQ(withoutFirstLine(testing::withoutMinutes(readFile(dir / "bed.report"))),
                  withoutFirstLine(testing::withoutMinutes(readFile(dir / "vcf.report"))));
        for (const char* table : {"-sites.tsv", "-alleles.tsv", "-PAIRS", "-WINDOWS"}) {
            if (!std::filesystem::exists(dir / ("vcf" + std::string(table)))) continue;
            EXPECT_EQ(readFile(dir / ("bed" + std::string(table))), readFile(dir / ("vcf" + std::string(table))))
                << table;
        }
        EXPECT_EQ(summaryOf(bed, "data.bed"), summaryOf(vcf, "data.vcf"));
        EXPECT_NE(bed.errors.find("records skipped (not SNPs): 1 indel"), std::string::npos) << bed.errors;
    }
}

TEST_F(BedInput, TakesThePopulationsFromTheFamilyIdsWhenAsked) {
    // The family IDs' populations in the .fam's order of first appearance, each population's samples
    // in the .fam's order: the map that says the same.
    std::string map;
    for (const char* population : {"River", "Sea", "Lake"})
        for (const Sample& sample : fam)
            if (sample.family == population) map += sample.id + "\t" + population + "\n";
    writeFile(dir / "families.tsv", map);
    const RunResult byFamily = run("data.bed", "fam", {"--populations", "fam"});
    const RunResult byMap = run("data.bed", "map", {"--populations", "families.tsv"});
    ASSERT_EQ(byFamily.exitStatus, 0) << byFamily.errors;
    ASSERT_EQ(byMap.exitStatus, 0) << byMap.errors;
    EXPECT_EQ(readFile(dir / "fam.report"), readFile(dir / "map.report"));
    EXPECT_EQ(readFile(dir / "fam-sites.tsv"), readFile(dir / "map-sites.tsv"));
    EXPECT_EQ(byFamily.errors.find("warning"), std::string::npos) << byFamily.errors;

    // A .fam whose family IDs are all one (as one converted from a VCF has them, 0): the run
    // completes, but says that it has a single population, rather than leaving a report of
    // nothing differentiated unexplained.
    std::vector<Sample> oneFamily = fam;
    for (Sample& sample : oneFamily) sample.family = "0";
    writeBedSet(dir / "flat", set, oneFamily);
    const RunResult flat = run("flat.bed", "flat", {"--populations", "fam"});
    ASSERT_EQ(flat.exitStatus, 0) << flat.errors;
    EXPECT_NE(flat.errors.find("zelvora: warning: --populations fam: every sample of flat.fam has the family ID 0, "
                               "so all are one population"),
              std::string::npos)
        << flat.errors;
}

// import-vcf does not read a PLINK set; it says what does instead of that the file cannot be opened.
TEST_F(BedInput, ImportVcfPointsToTheRun) {
    const RunResult result = runCommand({"import-vcf", "data.bed", "--populations", "map.tsv", "-o", "x.txt"}, dir.path);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.errors, "zelvora: The file data.bed is a PLINK 1 binary genotype file, not a VCF: zelvora run reads "
                             "it straight (zelvora run data.bed REPORT --populations MAP)\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.txt"));
}

TEST_F(BedInput, SplitRunsGatherTheSingleRunsBytes) {
    const std::vector<std::string> test = {"--populations", "map.tsv", "--permutation", "--shuffles", "40"};
    ASSERT_EQ(run("data.bed", "single", test).exitStatus, 0);
    std::vector<std::string> gather = {"gather"};
    for (int k = 1; k <= 3; ++k) {
        std::vector<std::string> part = {"run", "data.bed", "--part", std::to_string(k) + "/3", "--partial",
                                         "p" + std::to_string(k) + ".partial"};
        part.insert(part.end(), test.begin(), test.end());
        const RunResult result = runCommand(part, dir.path);
        ASSERT_EQ(result.exitStatus, 0) << result.errors;
        gather.push_back("p" + std::to_string(k) + ".partial");
    }
    gather.insert(gather.end(), {"gathered.report", "--sites-table", "gathered-sites.tsv"});
    const RunResult gathered = runCommand(gather, dir.path);
    ASSERT_EQ(gathered.exitStatus, 0) << gathered.errors;
    EXPECT_EQ(testing::withoutMinutes(readFile(dir / "gathered.report")),
              testing::withoutMinutes(readFile(dir / "single.report")));
    EXPECT_EQ(readFile(dir / "gathered-sites.tsv"), readFile(dir / "single-sites.tsv"));
}

// A set larger than the read's units: more variants than it judges at once (32,768), more kept
// sites than a block of the run's sites (4,096), a .bim line longer than the block the .bim is
// read in (an indel allele of 1.5 MB), CR LF line ends and no LF after the last line. Every number
// of threads gives the bytes of the same calls read from a VCF.
TEST_F(BedInput, LargeSetsGiveTheSameBytesOnEveryNumberOfThreads) {
    std::vector<Variant> large;
    std::uint32_t state = 777;
    const char* bases[] = {"A", "C", "G", "T"};
    for (int v = 0; v < 40000; ++v) {
        Variant variant{v < 23000 ? "chr1" : "chr2", 1 + 10LL * (v < 23000 ? v : v - 23000), bases[v % 4],
                        bases[(v + 1 + v / 4) % 4], {}};
        if (variant.allele1 == variant.allele2) variant.allele2 = bases[(v + 2) % 4];
        // One variant in five of a single allele, which the default filter leaves out.
        const bool monomorphic = v % 5 == 3;
        for (int i = 0; i < N_SAMPLES; ++i) {
            state = state * 1103515245u + 12345u;
            const int draw = static_cast<int>((state >> 16) % 12);
            variant.copiesOfAllele2.push_back(draw == 0 ? -1 : monomorphic ? 2 : draw % 3);
        }
        large.push_back(variant);
    }
    large[33000].allele1 = std::string(1500000, 'A');
    writeBedSet(dir / "large", large, fam);
    std::string bim = readFile(dir / "large.bim");
    bim.pop_back();
    std::string crlf;
    for (char c : bim) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    writeFile(dir / "large.bim", crlf);
    writeVcf(dir / "large.vcf", large, fam);

    const RunResult vcf = run("large.vcf", "vcf", {"--populations", "map.tsv", "--min-maf", "0.05"});
    ASSERT_EQ(vcf.exitStatus, 0) << vcf.errors;
    EXPECT_NE(vcf.errors.find("SNP sites left out by the filters: "), std::string::npos) << vcf.errors;
    for (const char* threads : {"1", "3", "8"}) {
        const std::string tag = std::string("bed") + threads;
        const RunResult bed = run("large.bed", tag, {"--populations", "map.tsv", "--min-maf", "0.05", "--threads", threads});
        ASSERT_EQ(bed.exitStatus, 0) << bed.errors;
        EXPECT_EQ(withoutFirstLine(testing::withoutMinutes(readFile(dir / (tag + ".report")))),
                  withoutFirstLine(testing::withoutMinutes(readFile(dir / "vcf.report"))))
            << threads;
        EXPECT_EQ(readFile(dir / (tag + "-sites.tsv")), readFile(dir / "vcf-sites.tsv")) << threads;
        EXPECT_EQ(readFile(dir / (tag + "-alleles.tsv")), readFile(dir / "vcf-alleles.tsv")) << threads;
        EXPECT_EQ(summaryOf(bed, "large.bed"), summaryOf(vcf, "large.vcf")) << threads;
    }
}

struct BrokenSet {
    const char* name;
    const char* file;     // which of the set is changed: bed, bim, fam, map, or none
    std::string content;  // its new content; empty with `remove` to take it away
    bool remove;
    int status;
    const char* said;     // a part of the one line
};

TEST_F(BedInput, RefusesABrokenSetInOneLineWritingNothing) {
    const std::string bed = bedBytes(set);
    const std::string bim = readFile(dir / "data.bim");
    const std::string famText = readFile(dir / "data.fam");
    const std::vector<BrokenSet> cases = {
        {"cut short", "bed", bed.substr(0, bed.size() - 1), false, 2, "data.bed has 122 bytes, but the 40 variants"},
        {"no magic number", "bed", "PK" + bed.substr(2), false, 2, "is not a PLINK 1 binary genotype file"},
        {"sample-major", "bed", bed.substr(0, 2) + '\0' + bed.substr(3), false, 2, "sample by sample"},
        {"a .bim line of five fields", "bim", "chr1\t.\t0\t100\tA\n" + bim.substr(bim.find('\n') + 1), false, 2,
         "data.bim: line 1 has 5 fields"},
        {"a position of 0", "bim", "chr1\t.\t0\t0\tA\tC\n" + bim.substr(bim.find('\n') + 1), false, 2,
         "data.bim: line 1: the position \"0\" is not a whole number from 1 up"},
        {"a variant more than the .bed holds", "bim", bim + "chr2\t.\t0\t99999\tA\tC\n", false, 2,
         "the 41 variants of data.bim"},
        {"a .fam line of three fields", "fam", "Sea s1 0\n" + famText.substr(famText.find('\n') + 1), false, 2,
         "data.fam: line 1 has 3 fields"},
        {"a sample ID twice", "fam", famText + "Lake s3 0 0 0 -9\n", false, 2, "gives the sample ID \"s3\" of line 3 again"},
        {"a sample of the map not in the .fam", "map", populationMap(fam) + "s99\tSea\n", false, 2,
         "\"s99\" of the population map (line 12) is not in data.fam"},
        {"no .bim", "bim", "", true, 1, "data.bim of the PLINK set could not be opened"},
    };
    for (const BrokenSet& c : cases) {
        SetUp();
        const std::filesystem::path changed = std::string(c.file) == "map" ? dir / "map.tsv" : dir / ("data." + std::string(c.file));
        if (c.remove)
            std::filesystem::remove(changed);
        else
            writeFile(changed, c.content);
        std::filesystem::remove(dir / "broken.report");
        const RunResult result = run("data.bed", "broken", {"--populations", "map.tsv"});
        EXPECT_EQ(result.exitStatus, c.status) << c.name << ": " << result.errors;
        EXPECT_NE(result.errors.find(c.said), std::string::npos) << c.name << ": " << result.errors;
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << c.name << ": " << result.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "broken.report")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "broken-sites.tsv")) << c.name;
    }
}

TEST_F(BedInput, AsksForItsMapAndRefusesTheVcfSelections) {
    for (const auto& [options, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{}, "its population map is needed"},
             {{"--populations", "map.tsv", "--region", "chr1"}, "--region and --targets are for a VCF input"}}) {
        const RunResult result = run("data.bed", "usage", options);
        EXPECT_EQ(result.exitStatus, 64) << result.errors;
        EXPECT_NE(result.errors.find(said), std::string::npos) << result.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "usage.report"));
    }
}

} // namespace
} // namespace zelvora
