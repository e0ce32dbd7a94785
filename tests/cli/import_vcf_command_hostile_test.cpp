// `zelvora import-vcf` through the real binary on hostile files and arguments: every one is
// refused with one message and the program's status (never an abort of htslib's, an exit of its
// own without a word, a read past a record, or data lost with status 0), and a few awkward but
// sound ones are read as the user means.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/vcf.h>

#include "support/test_support.hpp"
#include "vcf/vcf_test_files.hpp"

namespace zelvora {
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::vcfHeader;
using testing::vcfRecord;

const std::vector<std::string> SAMPLES = {"a1", "a2", "b1", "b2", "out"};
const std::vector<std::string> MAPPED = {"a1", "a2", "b1", "b2"};
const std::string MAP = "a1\teast\na2\teast\nb1\twest\nb2\twest\n";
const std::string RECORDS = vcfRecord("1", 100, "A", "G", {"0/0", "0/1", "1/1", "1|0", "0/0"}) +
                            vcfRecord("1", 200, "C", "T", {"0/1", "./.", "1/1", "0/0", "0/0"});
const std::string CALLS = vcfHeader(SAMPLES) + RECORDS;

std::vector<std::string> importVcf(const std::string& vcf, std::vector<std::string> more = {}) {
    std::vector<std::string> words = {"import-vcf", vcf, "--populations", "map.tsv", "-o", "input.txt"};
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// A BCF whose header names `headerSamples` but whose records carry the columns of `recordSamples`:
// htslib writes a record against the header it is given, so the two can be told apart only by
// a reader that checks each record's count.
void writeBcfOfOtherRecords(const std::filesystem::path& bcf, const std::vector<std::string>& headerSamples,
                            const std::vector<std::string>& recordSamples, const std::filesystem::path& scratch) {
    std::vector<std::string> fill(recordSamples.size(), "0/1");
    testing::writeFile(scratch / "records.vcf", vcfHeader(recordSamples) + vcfRecord("1", 100, "A", "G", fill) +
                                                    vcfRecord("1", 200, "C", "T", fill));
    testing::writeFile(scratch / "header.vcf", vcfHeader(headerSamples));
    htsFile* headerFile = hts_open((scratch / "header.vcf").c_str(), "r");
    ASSERT_NE(headerFile, nullptr);
    bcf_hdr_t* fileHeader = bcf_hdr_read(headerFile);
    htsFile* in = hts_open((scratch / "records.vcf").c_str(), "r");
    ASSERT_NE(in, nullptr);
    bcf_hdr_t* recordHeader = bcf_hdr_read(in);
    htsFile* out = hts_open(bcf.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(bcf_hdr_write(out, fileHeader), 0);
    bcf1_t* record = bcf_init();
    while (bcf_read(in, recordHeader, record) == 0) ASSERT_EQ(bcf_write(out, recordHeader, record), 0);
    bcf_destroy(record);
    bcf_hdr_destroy(recordHeader);
    bcf_hdr_destroy(fileHeader);
    hts_close(in);
    hts_close(headerFile);
    ASSERT_EQ(hts_close(out), 0);
}

// The header in a block of its own and the records in a second one whose checksum no longer
// matches: the header reads, the first record does not.
void writeDamagedBgzip(const std::filesystem::path& file) {
    BGZF* out = bgzf_open(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::string header = vcfHeader(SAMPLES);
    ASSERT_EQ(bgzf_write(out, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    ASSERT_EQ(bgzf_flush(out), 0);
    long long second = bgzf_tell(out) >> 16;
    ASSERT_EQ(bgzf_write(out, RECORDS.data(), RECORDS.size()), static_cast<ssize_t>(RECORDS.size()));
    ASSERT_EQ(bgzf_close(out), 0);
    std::string bytes = testing::readFile(file);
    // BSIZE, the block's size less one, stands 16 bytes in; the CRC32 is the block's last 8 bytes but 4.
    auto size = static_cast<long long>(static_cast<unsigned char>(bytes[second + 16]) |
                                       static_cast<unsigned char>(bytes[second + 17]) << 8) + 1;
    bytes[second + size - 8] ^= 0x5A;
    testing::writeFile(file, bytes);
}

struct Hostile {
    const char* name;
    std::string vcfName;
    std::vector<std::string> more; // after the common words
    int status;
    std::string message; // a part of the one line on standard error
    std::function<void(const std::filesystem::path&)> setUp = nullptr; // writes what the case needs
};

void writeIndexedCalls(const std::filesystem::path& dir) {
    testing::writeBgzipped(dir / "calls.vcf.gz", CALLS);
    testing::writeTabixIndex(dir / "calls.vcf.gz");
}

void writeText(const std::filesystem::path& file, const std::string& text) { testing::writeFile(file, text); }

const std::string LONG_NAME(500000, 'x');

// Each is refused with one "zelvora: " line, the status of its kind, and nothing written.
TEST(ImportVcfHostile, EveryHostileInputIsRefusedWithOneLine) {
    const Hostile cases[] = {
        {"BCF records of fewer samples than its header", "calls.bcf", {}, 2,
         "1:100: the record has 4 sample columns, but the header names 5",
         [](const auto& dir) { writeBcfOfOtherRecords(dir / "calls.bcf", SAMPLES, MAPPED, dir); }},
        {"BCF records of more samples than its header", "calls.bcf", {}, 2,
         "1:100: the record has 5 sample columns, but the header names 4",
         [](const auto& dir) { writeBcfOfOtherRecords(dir / "calls.bcf", MAPPED, SAMPLES, dir); }},
        {"region without FROM, indexed", "calls.vcf.gz", {"--region", "1:-5"}, 2,
         "the region \"1:-5\" is not of the form CHR, CHR:FROM-TO or CHR:POS", writeIndexedCalls},
        {"region of no contig", "calls.vcf.gz", {"--region", ","}, 2, "the region \",\" is not of the form",
         writeIndexedCalls},
        {"region past the index's reach", "calls.vcf.gz", {"--region", "1:99999999999999999999"}, 2,
         "the region \"1:99999999999999999999\" reaches past 17592186044415", writeIndexedCalls},
        {"region to 2^63-1", "calls.vcf.gz", {"--region", "1:1-9223372036854775807"}, 2, "reaches past 17592186044415",
         writeIndexedCalls},
        {"negative target, indexed", "calls.vcf.gz", {"--targets", "targets.tsv"}, 2,
         "the targets file targets.tsv line 1: the position \"-5\" is not a whole number",
         [](const auto& dir) {
             writeIndexedCalls(dir);
             writeText(dir / "targets.tsv", "1\t-5\n");
         }},
        {"target at 2^63-1, indexed", "calls.vcf.gz", {"--targets", "targets.tsv"}, 2,
         "the targets file targets.tsv line 2: the position 9223372036854775807 is past 17592186044415",
         [](const auto& dir) {
             writeIndexedCalls(dir);
             writeText(dir / "targets.tsv", "1\t100\n1\t9223372036854775807\n");
         }},
        {"range ending below 1", "calls.vcf", {"--targets", "targets.tsv"}, 2,
         "the targets file targets.tsv line 1: the position \"-5\" is not a whole number",
         [](const auto& dir) { writeText(dir / "targets.tsv", "1\t1\t-5\n"); }},
        {"POS past htslib's range", "calls.vcf", {}, 2,
         "calls.vcf: the record after 1:100 has a POS past the largest position htslib reads (9223372034707292159)",
         [](const auto& dir) {
             writeText(dir / "calls.vcf", CALLS.substr(0, CALLS.find("1\t200")) +
                                              vcfRecord("1", 9223372034707292160LL, "C", "T",
                                                        {"0/1", "0/1", "0/1", "0/1", "0/1"}) +
                                              vcfRecord("1", 300, "C", "T", {"0/1", "0/1", "0/1", "0/1", "0/1"}));
         }},
        {"FORMAT of an empty key and GT", "calls.vcf", {}, 2, "1:200: its GT cannot be read as genotypes",
         [](const auto& dir) {
             std::string text = CALLS;
             text.replace(text.rfind("\tGT\t"), 4, "\t:GT\t");
             writeText(dir / "calls.vcf", text);
         }},
        {"compressed block failing its checksum", "calls.vcf.gz", {}, 2,
         "calls.vcf.gz: the first record could not be read: the compressed data is damaged",
         [](const auto& dir) { writeDamagedBgzip(dir / "calls.vcf.gz"); }},
        {"population names that differ after a NUL", "calls.vcf", {}, 2,
         "map.tsv line 1: the control byte \\x00 is in the line",
         [](const auto& dir) { writeText(dir / "map.tsv", std::string("a1\tx\0a\na2\tx\0b\n", 14)); }},
        {"an escape in a population name", "calls.vcf", {}, 2, "map.tsv line 2: the control byte \\x1B",
         [](const auto& dir) { writeText(dir / "map.tsv", "a1\teast\na2\te\x1b[2Jast\n"); }},
        {"a map line of 500 kB, quoted in part", "calls.vcf", {}, 2,
         "the sample \"xxxxxxxxxxxxxxxxxxxxxxxx...\" of the population map (line 1) is not in the VCF",
         [](const auto& dir) { writeText(dir / "map.tsv", LONG_NAME + "\teast\n"); }},
        {"an endless map", "calls.vcf", {}, 2, "line 1 is longer than 1048576 bytes: it is no population map",
         [](const auto& dir) {
             std::filesystem::remove(dir / "map.tsv");
             std::filesystem::create_symlink("/dev/zero", dir / "map.tsv");
         }},
        {"a map line of 10 MB", "calls.vcf", {}, 2, "map.tsv line 2 is longer than 1048576 bytes",
         [](const auto& dir) { writeText(dir / "map.tsv", "a1\teast\n" + std::string(10 << 20, 'y') + "\teast\n"); }},
        {"an endless targets file", "calls.vcf", {"--targets", "/dev/zero"}, 2,
         "the targets file /dev/zero line 1 is longer than 1048576 bytes"},
        {"a targets file with a NUL", "calls.vcf", {"--targets", "targets.tsv"}, 2,
         "the targets file targets.tsv line 2 holds the control byte \\x00",
         [](const auto& dir) { writeText(dir / "targets.tsv", std::string("1\t100\n1\t2\0\n", 11)); }},
        {"a targets file that starts with a NUL", "calls.vcf", {"--targets", "targets.tsv"}, 2,
         "the targets file targets.tsv line 1 holds the control byte \\x00",
         [](const auto& dir) { writeText(dir / "targets.tsv", std::string("\0\0\0\0\x7f" "ELF\n", 9)); }},
        {"a targets file of comments only", "calls.vcf", {"--targets", "targets.tsv"}, 2,
         "the targets file targets.tsv names no target",
         [](const auto& dir) { writeText(dir / "targets.tsv", "# nothing yet\n\n"); }},
        {"a target without CHR", "calls.vcf.gz", {"--targets", "targets.tsv"}, 2,
         "the targets file targets.tsv line 1 has no CHR before its first tab",
         [](const auto& dir) {
             writeIndexedCalls(dir);
             writeText(dir / "targets.tsv", "\t100\n");
         }},
        {"an index of another file", "calls.vcf.gz", {"--region", "1"}, 2,
         "and its index names the contig 3, which the VCF's header does not: the index is of another file",
         [](const auto& dir) {
             testing::writeBgzipped(dir / "calls.vcf.gz", CALLS);
             testing::writeBgzipped(dir / "other.vcf.gz",
                                    vcfHeader(SAMPLES) + vcfRecord("3", 100, "A", "G", {"0/0", "0/1", "1/1", "1|0", "0/0"}));
             testing::writeTabixIndex(dir / "other.vcf.gz");
             std::filesystem::copy_file(dir / "other.vcf.gz.tbi", dir / "calls.vcf.gz.tbi");
         }},
        // htslib passes over the empty field to the next number, so the first line is a range.
        {"a range by a run of tabs, then a position", "calls.vcf", {"--targets", "targets.tsv"}, 2,
         "the targets file targets.tsv mixes two forms: line 2 is CHR<TAB>POS, line 1 CHR<TAB>FROM<TAB>TO",
         [](const auto& dir) { writeText(dir / "targets.tsv", "1\t100\t\t200\n1\t300\n"); }},
        // htslib's reader passes over blanks before a number, so " 1" makes the first line a range.
        {"a range by a blank before TO, then a position", "calls.vcf", {"--targets", "targets.tsv"}, 2,
         "the targets file targets.tsv mixes two forms: line 2 is CHR<TAB>POS, line 1 CHR<TAB>FROM<TAB>TO",
         [](const auto& dir) { writeText(dir / "targets.tsv", "1\t100\t 200\tname\n1\t300\t\n"); }},
        {"a position in another form of number", "calls.vcf", {"--targets", "targets.tsv"}, 2,
         "the targets file targets.tsv line 1: the position \"1e3\" is not a whole number (digits only)",
         [](const auto& dir) { writeText(dir / "targets.tsv", "1\t1e3\n"); }},
        {"output named as the .csi htslib would look for", "calls.vcf.gz", {"-o", "calls.vcf.gz.csi"}, 1,
         "the output file calls.vcf.gz.csi is named as the index calls.vcf.gz.csi that htslib looks for",
         [](const auto& dir) { testing::writeBgzipped(dir / "calls.vcf.gz", CALLS); }},
        {"output a dangling link to the .csi", "calls.vcf.gz", {"-o", "link.txt"}, 1,
         "the output file link.txt is named as the index calls.vcf.gz.csi",
         [](const auto& dir) {
             testing::writeBgzipped(dir / "calls.vcf.gz", CALLS);
             std::filesystem::create_symlink("calls.vcf.gz.csi", dir / "link.txt");
         }},
    };
    for (const Hostile& c : cases) {
        TempDir dir;
        testing::writeFile(dir / "calls.vcf", CALLS);
        testing::writeFile(dir / "map.tsv", MAP);
        if (c.setUp) c.setUp(dir.path);
        // A case that names its own output gives -o itself.
        bool namesOutput = std::find(c.more.begin(), c.more.end(), "-o") != c.more.end();
        std::vector<std::string> words = {"import-vcf", c.vcfName, "--populations", "map.tsv"};
        if (!namesOutput) words.insert(words.end(), {"-o", "input.txt"});
        words.insert(words.end(), c.more.begin(), c.more.end());
        RunResult run = testing::runCommand(words, dir.path);
        EXPECT_EQ(run.exitStatus, c.status) << c.name << "\n" << run.errors;
        EXPECT_EQ(run.console, "") << c.name;
        EXPECT_EQ(run.errors.rfind("zelvora: ", 0), 0u) << c.name << "\n" << run.errors.substr(0, 300);
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.name << "\n" << run.errors.substr(0, 300);
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << c.name;
        EXPECT_LT(run.errors.size(), 400u) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "input.txt")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "calls.vcf.gz.csi")) << c.name;
    }
}

// An empty output name is a usage error, said before the VCF is read.
TEST(ImportVcfHostile, AnEmptyOutputNameIsAUsageError) {
    TempDir dir;
    testing::writeFile(dir / "calls.vcf", CALLS);
    testing::writeFile(dir / "map.tsv", MAP);
    RunResult run = testing::runCommand({"import-vcf", "calls.vcf", "--populations", "map.tsv", "-o", ""}, dir.path);
    EXPECT_EQ(run.exitStatus, 64);
    EXPECT_EQ(run.errors.rfind("zelvora: --output: an empty value\n", 0), 0u) << run.errors;
}

struct Accepted {
    const char* name;
    std::string launcher;           // a command the binary runs under
    std::vector<std::string> more;  // after the common words
    std::string output;             // the whole input file written
};

const std::string THOUSANDS_CALLS = vcfHeader(SAMPLES) +
    vcfRecord("1", 100000, "A", "G", {"0/0", "0/1", "1/1", "1|0", "0/0"}) +
    vcfRecord("1", 110000, "C", "T", {"0/1", "./.", "1/1", "0/0", "0/0"}) +
    vcfRecord("1", 120000, "G", "T", {"0/1", "1/1", "0/0", "0/0", "0/0"});

// Sound inputs that were misread or refused: each is imported as the user means it.
TEST(ImportVcfHostile, AwkwardButSoundInputsAreImported) {
    const Accepted cases[] = {
        // Thousands grouped by commas as a genome browser shows them (htslib alone would take
        // each comma for the start of another region and find the SNP at 100000 only).
        {"region in thousands", "", {"--region", "1:100,000-110,000"},
         "calls.vcf.gz, 1:100,000-110,000, 4 samples\n4\n2\n100000 110000\neast AY\neast R.\nwest GT\nwest RC\n"},
        {"region in thousands, from a position on", "", {"--region", "1:110,000-"},
         "calls.vcf.gz, 1:110,000-, 4 samples\n4\n2\n110000 120000\neast YK\neast .T\nwest TG\nwest CG\n"},
        // The targets need a copy without their comment; TMPDIR that is no folder is passed over.
        {"TMPDIR absent", "env TMPDIR=/nonexistent", {"--targets", "targets.tsv"},
         "calls.vcf.gz, targets targets.tsv, 4 samples\n4\n1\n120000\neast K\neast T\nwest G\nwest G\n"},
        {"TMPDIR a plain file", "env TMPDIR=calls.vcf.gz", {"--targets", "targets.tsv"},
         "calls.vcf.gz, targets targets.tsv, 4 samples\n4\n1\n120000\neast K\neast T\nwest G\nwest G\n"},
        {"targets with a run of tabs", "", {"--targets", "tabs.tsv"},
         "calls.vcf.gz, targets tabs.tsv, 4 samples\n4\n2\n100000 110000\neast AY\neast R.\nwest GT\nwest RC\n"},
        // A file saved with CR LF but no line end after its last line.
        {"targets ending in a bare CR", "", {"--targets", "crlf.tsv"},
         "calls.vcf.gz, targets crlf.tsv, 4 samples\n4\n2\n110000 120000\neast YK\neast .T\nwest TG\nwest CG\n"},
        // A BED file counts from 0; its copy must still say so.
        {"BED targets with a comment", "", {"--targets", "targets.bed"},
         "calls.vcf.gz, targets targets.bed, 4 samples\n4\n2\n110000 120000\neast YK\neast .T\nwest TG\nwest CG\n"},
    };
    for (const Accepted& c : cases) {
        TempDir dir;
        testing::writeBgzipped(dir / "calls.vcf.gz", THOUSANDS_CALLS);
        testing::writeFile(dir / "map.tsv", MAP);
        testing::writeFile(dir / "targets.tsv", "# the site of interest\n1\t120000\n");
        testing::writeFile(dir / "targets.bed", "# BED: from 0, to exclusive\n1\t109999\t120000\n");
        testing::writeFile(dir / "tabs.tsv", "1\t100000\t\t110000\n");
        testing::writeFile(dir / "crlf.tsv", "1\t110000\r\n1\t120000\r");
        RunResult run = testing::runProgram("", dir.path, c.launcher, importVcf("calls.vcf.gz", c.more));
        ASSERT_EQ(run.exitStatus, 0) << c.name << "\n" << run.errors;
        EXPECT_EQ(testing::readFile(dir / "input.txt"), c.output) << c.name;
    }
}

// The cleaned copy of a targets file has no name: while the import runs, and after it is
// interrupted, the temporary folder holds nothing of it. The VCF is a pipe, so the import waits
// on it with the copy made, and no timing is involved.
TEST(ImportVcfHostile, AnInterruptedImportLeavesNoCopyOfTheTargets) {
    for (int signalNumber : {SIGINT, SIGTERM}) {
        TempDir dir;
        std::filesystem::create_directory(dir / "tmp");
        testing::writeFile(dir / "map.tsv", MAP);
        testing::writeFile(dir / "targets.tsv", "# the site of interest\n1\t200\n");
        ASSERT_EQ(mkfifo((dir / "calls.vcf").c_str(), 0600), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(dir.path.c_str()) != 0) _exit(127);
            setenv("TMPDIR", (dir / "tmp").c_str(), 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(ZELVORA_BINARY, ZELVORA_BINARY, "import-vcf", "calls.vcf", "--populations", "map.tsv", "--targets",
                  "targets.tsv", "-o", "input.txt", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Opening the pipe's other end returns once the import opens the VCF, after the targets.
        int pipeEnd = open((dir / "calls.vcf").c_str(), O_WRONLY);
        ASSERT_GE(pipeEnd, 0);
        EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
        kill(child, signalNumber);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(pipeEnd);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber);
        EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
        EXPECT_FALSE(std::filesystem::exists(dir / "input.txt"));
    }
}

} // namespace
} // namespace zelvora

namespace zelvora {
namespace {

struct FilterRun {
    const char* name;
    std::vector<std::string> more;  // the filter options
    std::string positions;          // the input's position line
    std::string filterLine;         // the summary's line of the filters, "" when none is printed
};

// Eight mapped samples. 100: A in 15 copies, G in 1 (MAF 1/16), nobody missing; 200: all A A
// (monomorphic); 300: G 4 of 8 copies, half the samples missing; 400: T 3 of 16 copies, one missing.
const std::vector<std::string> EIGHT = {"a1", "a2", "a3", "a4", "b1", "b2", "b3", "b4", "out"};
const std::string EIGHT_MAP = "a1\teast\na2\teast\na3\teast\na4\teast\nb1\twest\nb2\twest\nb3\twest\nb4\twest\n";
const std::string FILTERED_CALLS = vcfHeader(EIGHT) +
    vcfRecord("1", 100, "A", "G", {"0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/1", "1/1"}) +
    vcfRecord("1", 200, "A", "C", {"0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "1/1"}) +
    vcfRecord("1", 300, "C", "G", {"0/1", "1/1", "0/1", "0/0", "./.", "./.", ".", "./1", "0/0"}) +
    vcfRecord("1", 400, "C", "T", {"0/1", "0/1", "0/0", "0/0", "1/0", "0/0", "0/0", "./.", "0/0"});

// The filters count over the mapped samples only ("out" carries the other allele everywhere),
// and each site left out is counted under the first reason it fails.
TEST(ImportVcfFilters, KeepTheSitesTheFiltersPassAndCountWhy) {
    const FilterRun runs[] = {
        {"no filter", {}, "100 200 300 400", ""},
        {"min-maf 0.1", {"--min-maf", "0.1"}, "300 400",
         "zelvora: SNP sites left out by the filters: 2 with a minor allele frequency below 0.1\n"},
        {"max-missing 0.2", {"--max-missing", "0.2"}, "100 200 400",
         "zelvora: SNP sites left out by the filters: 1 with more than 0.2 missing\n"},
        {"max-missing exactly a half", {"--max-missing", "0.5"}, "100 200 300 400",
         "zelvora: SNP sites left out by the filters: none\n"},
        {"both", {"--max-missing", "0.2", "--min-maf", "0.0625"}, "100 400",
         "zelvora: SNP sites left out by the filters: 1 with more than 0.2 missing, 1 with a minor allele "
         "frequency below 0.0625\n"},
    };
    for (const FilterRun& run : runs) {
        TempDir dir;
        testing::writeFile(dir / "calls.vcf", FILTERED_CALLS);
        testing::writeFile(dir / "map.tsv", EIGHT_MAP);
        RunResult result = testing::runCommand(importVcf("calls.vcf", run.more), dir.path);
        ASSERT_EQ(result.exitStatus, 0) << run.name << "\n" << result.errors;
        std::string input = testing::readFile(dir / "input.txt");
        EXPECT_NE(input.find("\n8\n" + std::to_string(std::count(run.positions.begin(), run.positions.end(), ' ') + 1) +
                             "\n" + run.positions + "\n"),
                  std::string::npos)
            << run.name << "\n" << input;
        std::size_t line = result.errors.find("zelvora: SNP sites left out");
        EXPECT_EQ(line == std::string::npos ? "" : result.errors.substr(line, result.errors.find('\n', line) + 1 - line),
                  run.filterLine)
            << run.name;
    }
}

// No site left, or a threshold out of range, is a refusal.
TEST(ImportVcfFilters, RefuseWhatLeavesNothingOrCannotBeAThreshold) {
    TempDir dir;
    testing::writeFile(dir / "calls.vcf", FILTERED_CALLS);
    testing::writeFile(dir / "map.tsv", EIGHT_MAP);
    RunResult none = testing::runCommand(importVcf("calls.vcf", {"--min-maf", "0.2", "--max-missing", "0"}), dir.path);
    EXPECT_EQ(none.exitStatus, 2);
    EXPECT_EQ(none.errors, "zelvora: none of the 4 SNPs found passes the site filters (2 with more than 0 missing, "
                           "2 with a minor allele frequency below 0.2)\n");
    for (const char* value : {"0.6", "-0.1", "x"}) {
        RunResult bad = testing::runCommand(importVcf("calls.vcf", {"--min-maf", value}), dir.path);
        EXPECT_EQ(bad.exitStatus, 64) << value;
        const char* missing = value == std::string("0.6") ? "1.5" : value;
        RunResult badMissing = testing::runCommand(importVcf("calls.vcf", {"--max-missing", missing}), dir.path);
        EXPECT_EQ(badMissing.exitStatus, 64) << value;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "input.txt"));
}

} // namespace
} // namespace zelvora
