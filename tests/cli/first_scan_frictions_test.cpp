// What a first genome scan runs into, through the real program: the filters spelt as other tools
// of the field spell them, numbers that are no numbers, the help's columns, and the VCFs whose
// calls cannot be scored (haploid, all missing), that name a sample twice or a contig in bytes
// that are not UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vcf/vcf_test_files.hpp"

namespace zelvora {
namespace {

using testing::RunResult;
using testing::TempDir;

struct MessageCase {
    const char* name;
    std::vector<std::string> words;
    int exitStatus;
    std::string errors; // the start of standard error
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class FirstScanUsage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FirstScanUsage, SaysWhatWasMeant) {
    const MessageCase& c = GetParam();
    TempDir dir;
    std::filesystem::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    RunResult run = testing::runCommand(c.words, dir.path);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.errors;
    EXPECT_EQ(run.errors.rfind(c.errors, 0), 0u) << run.errors;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, FirstScanUsage,
    ::testing::Values(
        // The words CLI11 did not expect in the order given, and the option of ours meant.
        MessageCase{"Maf", {"run", "in.txt", "r.txt", "--maf", "0.05"}, 64,
                    "zelvora: The following arguments were not expected: --maf 0.05\n"
                    "zelvora: --maf: did you mean --min-maf?\n"},
        MessageCase{"Geno", {"run", "in.txt", "r.txt", "--geno", "0.1"}, 64,
                    "zelvora: The following arguments were not expected: --geno 0.1\n"
                    "zelvora: --geno: did you mean --max-missing?\n"},
        MessageCase{"MafWithItsValue", {"run", "in.txt", "r.txt", "--maf=0.05"}, 64,
                    "zelvora: The following argument was not expected: --maf=0.05\n"
                    "zelvora: --maf: did you mean --min-maf?\n"},
        MessageCase{"MinAfOfImport", {"import-vcf", "c.vcf", "--min-af", "0.1", "-o", "x.txt"}, 64,
                    "zelvora: The following argument was not expected: --min-af\n"
                    "zelvora: --min-af: did you mean --min-maf?\n"},
        // Another tool's spelling points to our option only where the command has it: gather has
        // no --region, and its --regions is a plain unknown option.
        MessageCase{"RegionsOfGather", {"gather", "a.partial", "b.partial", "r.txt", "--regions", "g.bed"}, 64,
                    "zelvora: The following argument was not expected: --regions\nUsage: zelvora gather"},
        MessageCase{"MafOfGather", {"gather", "a.partial", "b.partial", "r.txt", "--maf", "0.1"}, 64,
                    "zelvora: The following argument was not expected: --maf\nUsage: zelvora gather"},
        MessageCase{"ThreeWordsInOrder", {"run", "in.txt", "r.txt", "--zzz", "3", "4"}, 64,
                    "zelvora: The following arguments were not expected: --zzz 3 4\nUsage: zelvora run"},
        // A word that is no number is said to be none; a number past the type gets the range.
        MessageCase{"ThreadsNoNumber", {"run", "in.txt", "r.txt", "--threads", "abc"}, 64,
                    "zelvora: --threads: abc is not a whole number\n"},
        MessageCase{"ThreadsFraction", {"run", "in.txt", "r.txt", "--threads", "1.5"}, 64,
                    "zelvora: --threads: 1.5 is not a whole number\n"},
        MessageCase{"ThreadsZero", {"run", "in.txt", "r.txt", "--threads", "0"}, 64,
                    "zelvora: --threads: 0 is not in range 1 to 4096\n"},
        MessageCase{"ThreadsPastAnyType", {"run", "in.txt", "r.txt", "--threads", "99999999999999999999"}, 64,
                    "zelvora: --threads: 99999999999999999999 is not in range 1 to 4096\n"},
        MessageCase{"SeedPastItsType", {"run", "in.txt", "r.txt", "--seed", "2147483648"}, 64,
                    "zelvora: --seed: 2147483648 is not in range -2147483648 to 2147483647\n"},
        MessageCase{"SeedNoNumber", {"run", "in.txt", "r.txt", "--seed", "x"}, 64,
                    "zelvora: --seed: x is not a whole number\n"},
        MessageCase{"ShufflesZero", {"run", "in.txt", "r.txt", "--shuffles", "0"}, 64,
                    "zelvora: --shuffles: 0 is not in range 1 to 1000000000\n"},
        MessageCase{"MinMafNoNumber", {"run", "in.txt", "r.txt", "--min-maf", "x"}, 64,
                    "zelvora: --min-maf: x is not a number\n"},
        MessageCase{"MinMafNotFinite", {"run", "in.txt", "r.txt", "--min-maf", "nan"}, 64,
                    "zelvora: --min-maf: nan is not a number\n"},
        MessageCase{"MinMafPastItsRange", {"run", "in.txt", "r.txt", "--min-maf", "0.7"}, 64,
                    "zelvora: --min-maf: 0.7 is not in range 0 to 0.5\n"},
        MessageCase{"MaxMissingOfImportPastItsRange", {"import-vcf", "c.vcf", "--max-missing", "1.5", "-o", "x.txt"}, 64,
                    "zelvora: --max-missing: 1.5 is not in range 0 to 1\n"},
        MessageCase{"MinSitesNoNumber", {"run", "in.txt", "r.txt", "--min-sites", "two"}, 64,
                    "zelvora: --min-sites: two is not a whole number\n"},
        MessageCase{"JackknifeBlockZero", {"run", "in.txt", "r.txt", "--jackknife-block", "0"}, 64,
                    "zelvora: --jackknife-block: 0 is not in range 1 to 2147483647\n"},
        MessageCase{"SeedNegativeTaken", {"run", "in.txt", "r.txt", "--seed", "-5"}, 0, ""},
        MessageCase{"SeedLowestTaken", {"run", "in.txt", "r.txt", "--seed", "-2147483648"}, 0, ""},
        // --max-missing is a VCF's filter: given with a text input, even at 1, it is refused.
        MessageCase{"MaxMissingOfATextInput", {"run", "in.txt", "r.txt", "--max-missing", "1"}, 64,
                    "zelvora: The file in.txt is no VCF"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every option's text stands apart from its name: a first column filled to its end puts the text
// on the next line, and what an option needs or excludes is a line of its own.
TEST(HelpColumns, NeverRunTogether) {
    TempDir dir;
    for (const char* command : {"run", "gather", "import-vcf"}) {
        RunResult help = testing::runCommand({command, "--help"}, dir.path);
        ASSERT_EQ(help.exitStatus, 0);
        for (const std::string& line : linesOf(help.console)) {
            EXPECT_EQ(line.find("Needs:"), std::string::npos) << line;
            EXPECT_EQ(line.find("Excludes:"), std::string::npos) << line;
            // A value reads as its name (X, K), its range in the text, never CLI11's "K:INT in [1 - ...]".
            EXPECT_EQ(line.find(" in ["), std::string::npos) << line;
            EXPECT_EQ(line.find(":INT"), std::string::npos) << line;
            EXPECT_EQ(line.find(":FLOAT"), std::string::npos) << line;
            // An option's line: its name alone, or its text from column 24 after two blanks at least.
            if (line.size() < 3 || line.rfind("  ", 0) != 0 || line[2] == ' ') continue;
            const std::size_t gap = line.find("  ", 2);
            if (gap != std::string::npos) {
                EXPECT_EQ(line.find_first_not_of(' ', gap), 24u) << line;
            }
        }
    }
    const std::vector<std::string> run = linesOf(testing::runCommand({"run", "--help"}, dir.path).console);
    const std::vector<std::string> expected = {
        "  --pairs               With --part: compute the part's share of the pairs of populations (for zelvora "
        "gather --pairs-table)",
        "                        Needs --part."};
    auto at = std::find(run.begin(), run.end(), expected[0]);
    ASSERT_NE(at, run.end()) << testing::runCommand({"run", "--help"}, dir.path).console;
    ASSERT_NE(at + 1, run.end());
    EXPECT_EQ(*(at + 1), expected[1]);
    EXPECT_NE(std::find(run.begin(), run.end(),
                        "  --min-maf X           A VCF input: only sites whose minor allele frequency among the "
                        "mapped samples is at least X (0 to 0.5)"),
              run.end());
    const std::vector<std::string> gather = linesOf(testing::runCommand({"gather", "--help"}, dir.path).console);
    EXPECT_NE(std::find(gather.begin(), gather.end(), "  PARTIALS ... REQUIRED"), gather.end());
}

// A script's -q serves the gather as it serves the parts: taken, and the report the same.
TEST(GatherQuiet, TakesTheRunsFlag) {
    TempDir dir;
    std::filesystem::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    for (const char* part : {"1/2", "2/2"}) {
        const RunResult run = testing::runCommand(
            {"run", "in.txt", "-q", "--permutation", "--shuffles", "50", "--part", part, "--partial",
             std::string("p") + part[0]},
            dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
    }
    const RunResult plain = testing::runCommand({"gather", "p1", "p2", "plain.txt"}, dir.path);
    ASSERT_EQ(plain.exitStatus, 0) << plain.errors;
    for (const char* flag : {"-q", "--quiet"}) {
        const RunResult quiet = testing::runCommand({"gather", flag, "p1", "p2", "quiet.txt"}, dir.path);
        EXPECT_EQ(quiet.exitStatus, 0) << flag << quiet.errors;
        EXPECT_EQ(quiet.errors, "") << flag;
        EXPECT_EQ(testing::withoutMinutes(testing::readFile(dir / "quiet.txt")),
                  testing::withoutMinutes(testing::readFile(dir / "plain.txt")))
            << flag;
    }
}

// Samples of three populations, four each.
const std::vector<std::string> SAMPLES = {"a1", "a2", "a3", "a4", "b1", "b2", "b3", "b4", "c1", "c2", "c3", "c4"};

std::string mapOf(const std::vector<std::string>& samples) {
    std::string map;
    for (const std::string& sample : samples) map += sample + "\t" + sample.substr(0, 1) + "\n";
    return map;
}

// Five SNPs on `contig`, each sample's call from `callOf(site, sample)`.
std::string vcfOf(const std::string& contig, const std::vector<std::string>& samples,
                  std::string (*callOf)(int, int)) {
    std::string text = testing::vcfHeader(samples);
    for (int s = 0; s < 5; ++s) {
        std::vector<std::string> calls;
        for (int i = 0; i < static_cast<int>(samples.size()); ++i) calls.push_back(callOf(s, i));
        text += testing::vcfRecord(contig, 100 + 10 * s, "A", "G", calls);
    }
    return text;
}

std::string diploid(int s, int i) { return (s + i) % 3 == 0 ? "0/1" : (s + i) % 3 == 1 ? "1/1" : "0/0"; }
std::string haploid(int s, int i) { return (s + i) % 2 == 0 ? "0" : "1"; }
std::string missing(int, int) { return "./."; }

struct VcfCase {
    const char* name;
    std::string (*callOf)(int, int);
    std::vector<std::string> runWords;    // after the run's files
    std::vector<std::string> importWords; // after the import's (which keeps monomorphic sites unasked)
    int exitStatus;
    std::string errorEnd; // the end of a line of standard error
};

void PrintTo(const VcfCase& c, std::ostream* os) { *os << c.name; }

class CallsNotScored : public ::testing::TestWithParam<VcfCase> {};

// Through both the run and the import: the reason is the same, and nothing is written.
TEST_P(CallsNotScored, AreNamedAndRefused) {
    const VcfCase& c = GetParam();
    TempDir dir;
    testing::writeFile(dir / "calls.vcf", vcfOf("1", SAMPLES, c.callOf));
    testing::writeFile(dir / "map.tsv", mapOf(SAMPLES));
    std::vector<std::string> run = {"run", "calls.vcf", "report.txt", "--populations", "map.tsv"};
    std::vector<std::string> import = {"import-vcf", "calls.vcf", "--populations", "map.tsv", "-o", "in.txt"};
    run.insert(run.end(), c.runWords.begin(), c.runWords.end());
    import.insert(import.end(), c.importWords.begin(), c.importWords.end());
    for (const std::vector<std::string>* words : {&run, &import}) {
        RunResult result = testing::runCommand(*words, dir.path);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << (*words)[0] << ": " << result.errors;
        EXPECT_NE(result.errors.find(c.errorEnd + "\n"), std::string::npos) << (*words)[0] << ": " << result.errors;
    }
    if (c.exitStatus != 0) {
        EXPECT_FALSE(std::filesystem::exists(dir / "report.txt"));
        EXPECT_FALSE(std::filesystem::exists(dir / "in.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Vcf, CallsNotScored,
    ::testing::Values(
        // None passes the filters (as monomorphic, or of too rare a minor allele): the calls say why.
        VcfCase{"Haploid", haploid, {}, {"--min-maf", "0.01"}, 2,
                "): the 60 haploid calls were not scored (only diploid calls are)"},
        VcfCase{"HaploidKept", haploid, {"--keep-monomorphic"}, {}, 2,
                "zelvora: every call of the 5 SNP sites kept is missing: the 60 haploid calls were not scored (only "
                "diploid calls are)"},
        VcfCase{"AllMissingKept", missing, {"--keep-monomorphic"}, {}, 2,
                "zelvora: every call of the 5 SNP sites kept is missing"},
        // The filter's meaning recalled past a half; the run goes on.
        VcfCase{"MaxMissingPastAHalf", diploid, {"--max-missing", "0.95"}, {"--max-missing", "0.95"}, 0,
                "zelvora: warning: --max-missing 0.95 keeps sites with up to 0.95 of their calls missing; to keep "
                "only sites with at least 0.95 called, give --max-missing 0.05"},
        VcfCase{"MaxMissingOne", diploid, {"--max-missing", "1"}, {"--max-missing", "1"}, 0,
                "zelvora: warning: --max-missing 1 keeps sites with up to 1 of their calls missing; to keep only "
                "sites with at least 1 called, give --max-missing 0"}),
    [](const ::testing::TestParamInfo<VcfCase>& info) { return std::string(info.param.name); });

TEST(CallsNotScored, NoWarningAtHalfOrBelow) {
    TempDir dir;
    testing::writeFile(dir / "calls.vcf", vcfOf("1", SAMPLES, diploid));
    testing::writeFile(dir / "map.tsv", mapOf(SAMPLES));
    for (const char* threshold : {"0.5", "0.1"}) {
        RunResult run = testing::runCommand({"run", "calls.vcf", "r.txt", "--populations", "map.tsv", "--max-missing", threshold},
                                            dir.path);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.errors.find("warning"), std::string::npos) << run.errors;
    }
}

// htslib says only "could not parse header"; the duplicate is named, plain or bgzipped.
TEST(VcfHeader, NamesASampleGivenTwice) {
    TempDir dir;
    std::vector<std::string> samples = SAMPLES;
    samples[10] = "b2";
    const std::string text = vcfOf("1", samples, diploid);
    testing::writeFile(dir / "calls.vcf", text);
    testing::writeBgzipped(dir / "calls.vcf.gz", text);
    testing::writeFile(dir / "map.tsv", mapOf(SAMPLES));
    for (const char* name : {"calls.vcf", "calls.vcf.gz"}) {
        RunResult run = testing::runCommand({"run", name, "r.txt", "--populations", "map.tsv"}, dir.path);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.errors, std::string("zelvora: ") + name +
                                  " cannot be read as VCF: its header names the sample b2 twice (samples 6 and 11)\n");
    }
}

// The tables are UTF-8: a contig in Latin-1 is written as \xNN there and in the report, one in
// UTF-8 as it is.
TEST(ContigNames, NotUtf8AreEscapedInTablesAndReport) {
    struct Case {
        std::string contig;
        std::string written;
    };
    for (const Case& c : {Case{"chr\xE9" "1", "chr\\xE91"}, Case{"chr\xC3\xA9" "1", "chr\xC3\xA9" "1"}}) {
        TempDir dir;
        testing::writeFile(dir / "calls.vcf", vcfOf(c.contig, SAMPLES, diploid));
        testing::writeFile(dir / "map.tsv", mapOf(SAMPLES));
        RunResult run = testing::runCommand({"run", "calls.vcf", "report.txt", "--populations", "map.tsv", "--sites-table",
                                             "sites.tsv", "--alleles-table", "alleles.tsv", "--windows", "20",
                                             "--windows-table", "windows.tsv"},
                                            dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
        for (const char* table : {"sites.tsv", "alleles.tsv", "windows.tsv"}) {
            const std::vector<std::string> rows = linesOf(testing::readFile(dir / table));
            ASSERT_GE(rows.size(), 2u) << table;
            EXPECT_EQ(rows[1].substr(0, rows[1].find('\t')), c.written) << table;
        }
        const std::string report = testing::readFile(dir / "report.txt");
        EXPECT_NE(report.find("\nsegsite:" + c.written + ":100  "), std::string::npos) << report;
        EXPECT_EQ(report.find(c.contig == c.written ? "\\x" : c.contig), std::string::npos);
    }
}

} // namespace
} // namespace zelvora
