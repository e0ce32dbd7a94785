// The importer end to end through its library entry: small VCFs in, input files and
// messages out.
#include "vcf/vcf_import.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vcf/vcf_test_files.hpp"

namespace zelvora {
namespace {

// 128 letters of two bytes each: one byte past the name limit.
std::string twoByteName() {
    std::string name;
    for (int letter = 0; letter < 128; ++letter) name += "\xc3\xa4";
    return name;
}
// As letters the name would fit the limit of 255, as UTF-8 bytes it does not; the refusal that
// uses it has to speak of bytes.
const std::string TWO_BYTE_NAME = twoByteName();

using testing::ImportRun;
using testing::TempDir;
using testing::vcfHeader;
using testing::vcfRecord;

// The calls given to vcfRecord stand in this order, while the output follows the order of MAP. As
// the two differ, a mix-up of columns shows as exchanged genotype rows.
const std::vector<std::string> SAMPLES = {"s1", "s2", "s3", "s4", "s5"};
// s5 is left out; sea comes first, so its samples come first, each population in map order.
const std::string MAP = "s3\tsea\ns1\tlake\ns4\tsea\ns2\tlake\n";

// One record per kind of call and of record; the columns are s1 s2 s3 s4 s5.
const std::string EVERY_KIND = vcfHeader(SAMPLES) +
    vcfRecord("1", 100, "A", "G", {"0/0", "0/1", "1/1", "1|0", "0/0"}) +         // A R G R
    vcfRecord("1", 110, "C", "T,*", {"0/2", "2/2", "1/2", "2|1", "0/0"}) +      // 2 - 4 4
    vcfRecord("1", 120, "A", "C,G,T", {"0/1", "2/3", "1/3", "0|3", "0/0"}) +    // M K Y W
    vcfRecord("1", 130, "C", "G", {"0/1", "./.", "./1", ".|.", "0/0"}) +        // S . . .
    vcfRecord("1", 140, "G", "T", {"0/1", "1", "0/0/1", ".", "0/0"}) +          // K . . .
    vcfRecord("1", 150, "AT", "A", {"0/1", "0/1", "0/1", "0/1", "0/1"}) +       // indel
    vcfRecord("1", 160, "A", "<DEL>", {"0/1", "0/1", "0/1", "0/1", "0/1"}) +    // symbolic
    vcfRecord("1", 170, "AC", "GT", {"0/1", "0/1", "0/1", "0/1", "0/1"}) +      // MNP
    vcfRecord("1", 180, "T", ".", {"0/0", "0/0", "0|0", "./.", "0/0"}) +        // T T T .
    vcfRecord("1", 190, "a", "t", {"1/1", "0|1", "0/0", "1/0", "0/0"});         // T W A W

// Gives each test a directory of its own and options that point at calls.vcf, map.tsv and
// input.txt in it. Only the map is written beforehand; a test has to write its VCF before it
// imports, and may overwrite the map or change the options.
class VcfImport : public ::testing::Test {
protected:
    TempDir dir;
    VcfImportOptions options;
    void SetUp() override {
        options.vcfPath = (dir / "calls.vcf").string();
        options.populationMapPath = (dir / "map.tsv").string();
        options.outputPath = (dir / "input.txt").string();
        testing::writeFile(dir / "map.tsv", MAP);
    }
};

// The ten records of EVERY_KIND go through one import, which pins both the genotype characters and
// the counts in the messages. Three records are no SNPs, so seven sites remain.
TEST_F(VcfImport, EveryKindOfCallAndRecord) {
    testing::writeFile(options.vcfPath, EVERY_KIND);
    ImportRun run = testing::runImport(options);
    // The first lines are the title, the number of samples and the number of sites. A row reads
    // one sample down the sites: s3 has 1/1 at 100 (G), 1/2 at 110 (T with the gap, 4), 1/3 at 120
    // (C with T, Y), and so on to "G4Y..TA".
    ASSERT_EQ(run.status, 0) << run.messages;
    // Columns per site: s3 s4 (sea), then s1 s2 (lake).
    EXPECT_EQ(run.output, "calls.vcf, 1, 4 samples\n4\n7\n100 110 120 130 140 180 190\n"
                          "sea G4Y..TA\n"
                          "sea R4W...W\n"
                          "lake A2MSKTT\n"
                          "lake R-K..TW\n");
    // The 7 missing calls add up from three sites: three at 130 (./., ./1 and .|.), three at 140
    // (the haploid 1, the triploid 0/0/1 and the lone dot) and one at 180. Calls of s5 and of
    // skipped records do not count.
    EXPECT_EQ(run.messages, "zelvora: wrote " + options.outputPath + ": 7 sites of 1, 4 samples in 2 populations\n"
                            "zelvora: records skipped (not SNPs): 1 indel, 1 symbolic allele, 1 MNP\n"
                            "zelvora: samples left out (not in the map): 1\n"
                            "zelvora: calls written as missing: 7 (5 missing or half-missing, 1 haploid, 1 polyploid)\n");
    // Besides the two inputs and the output no name may remain, so a temporary file left by the
    // writer would fail here.
    EXPECT_EQ(testing::otherFiles(dir.path, {"calls.vcf", "map.tsv", "input.txt"}), std::vector<std::string>{});
}

// What a Windows program saves: CR LF line ends in the VCF, plain or bgzipped, and a byte-order
// mark before the map's first sample. Each gives the input of the plain files.
TEST_F(VcfImport, CrLfAndByteOrderMarkReadLikePlainText) {
    // The plain import comes first, as its output is what the three variants are compared with.
    testing::writeFile(options.vcfPath, EVERY_KIND);
    ImportRun plain = testing::runImport(options);
    ASSERT_EQ(plain.status, 0) << plain.messages;
    std::string crLf;
    // Line feeds become CR LF and other bytes pass unchanged, so the two texts differ in nothing
    // but their line ends.
    for (char ch : EVERY_KIND) crLf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    testing::writeFile(dir / "crlf.vcf", crLf);
    testing::writeBgzipped(dir / "crlf.vcf.gz", crLf);
    testing::writeFile(dir / "marked.tsv", "\xEF\xBB\xBF" + MAP);
    const struct {
        const char* vcf;
        const char* map;
    } variants[] = {{"crlf.vcf", "map.tsv"}, {"crlf.vcf.gz", "map.tsv"}, {"calls.vcf", "marked.tsv"}};
    // One thing is varied at a time: a changed VCF goes with the plain map, and the changed map
    // with the plain VCF. A failure thus points at one reader.
    for (const auto& variant : variants) {
        VcfImportOptions each = options;
        each.vcfPath = (dir / variant.vcf).string();
        each.populationMapPath = (dir / variant.map).string();
        // Left to itself the title would name crlf.vcf or crlf.vcf.gz. The plain run's title is
        // given instead, so that the outputs can be compared whole.
        each.title = "calls.vcf, 1, 4 samples";
        ImportRun run = testing::runImport(each);
        EXPECT_EQ(run.status, 0) << variant.vcf << " " << variant.map << "\n" << run.messages;
        EXPECT_EQ(run.output, plain.output) << variant.vcf << " " << variant.map;
    }
}

// Sites at 1001, 1002 and so on, each with both alleles among the mapped samples. The length of
// the imported file grows with nSites.
std::string manySites(int nSites) {
    std::string text = vcfHeader(SAMPLES);
    for (int s = 1; s <= nSites; ++s) text += vcfRecord("1", 1000 + s, "A", "C", {"0/0", "0/1", "1/1", "0/0", "0/0"});
    return text;
}

// One refusal: the two file texts, the exit status and a part of the message. Status 2 stands for
// content or options that cannot be used, status 1 for a file that cannot be opened or created, or
// an output that would overwrite an input.
struct RefusedCase {
    const char* name;
    std::string vcf;
    std::string map;
    int status;
    std::string message; // a part of the one line said
    // Runs once the case's files are written and its paths are set, so it can change the options
    // or add a file such as targets.tsv. It is a plain function pointer, so the lambdas cannot
    // capture; null means nothing to adjust.
    void (*adjust)(VcfImportOptions&) = nullptr;
};

// The adjusting lambdas cannot capture the case's directory, so it is worked out from the VCF's
// path. A targets file then lands in the directory of the case at hand.
std::string besideVcf(const VcfImportOptions& options, const char* name) {
    return (std::filesystem::path(options.vcfPath).parent_path() / name).string();
}

// Each is refused before anything is written: a file already there keeps its bytes, and no
// temporary file is left beside it.
TEST_F(VcfImport, RefusedInputsWriteNothing) {
    std::string snp = vcfRecord("1", 100, "A", "G", {"0/0", "0/1", "1/1", "1|0", "0/0"});
    testing::writeBgzipped(dir / "whole.vcf.gz", EVERY_KIND);
    // The compressed bytes are read back so that two cases can cut them at chosen places.
    std::string bgzipped = testing::readFile(dir / "whole.vcf.gz");
    // BGZF closes a file with an empty block of 28 bytes. Taking off exactly these leaves complete
    // data blocks that still decompress, so the absent end block is the only sign of the cut.
    // Cutting at half the length breaks into the data instead, and not even the header can be
    // read.
    const std::size_t EOF_BLOCK = 28;
    // Several rows add a broken record to EVERY_KIND, whose ten records end at 1:190; hence
    // "record 11" and "after 1:190" in their messages. In the row with S3 the letter case matters,
    // since the VCF has an s3; s9 is the "1 more". The reversed region drops its comma before
    // comparing, so "1:150-1,00" is 150 against 100.
    const RefusedCase cases[] = {
        {"two contigs", vcfHeader(SAMPLES) + snp + vcfRecord("2", 50, "C", "T", {"0/1", "0/1", "0/1", "0/1", "0/1"}),
         MAP, 2, "more than one contig (1 and 2), and an input holds sites of one; choose one with --region, "
                 "for example --region 1"},
        {"256-character population", EVERY_KIND, "s1\tlake\ns2\t" + std::string(256, 'l') + "\n", 2,
         "\" has 256 characters, more than the 255 an input can hold; give it a shorter name in the map"},
        {"128 letters, 256 bytes", EVERY_KIND, "s1\tlake\ns2\t" + TWO_BYTE_NAME + "\n", 2,
         "\" has 256 bytes, more than the 255 an input can hold: the limit counts "
         "bytes, and a letter outside ASCII takes two or more; give it a shorter name in the map"},
        {"map sample not in the VCF", EVERY_KIND, "s1\tlake\ns2\tlake\nS3\tsea\ns9\tsea\n", 2,
         "the sample \"S3\" of the population map (line 3) is not in the VCF (and 1 more)"},
        {"map sample with control bytes", EVERY_KIND, "s1\tlake\ns\x1b[2J\x7f\tsea\n", 2,
         "map.tsv line 2: the control byte \\x1B is in the line; sample and population names are printable text"},
        {"not a VCF", "Example data: two segregating sites\n21\n2\n57 103\nlake AC\n", MAP, 2,
         "calls.vcf cannot be read as VCF or BCF"},
        {"empty file", "", MAP, 2, "calls.vcf cannot be read as VCF or BCF"},
        {"a record of too few samples", EVERY_KIND + "1\t200\t.\tA\tG\t.\t.\t.\tGT\t0/1\t1/1\n", MAP, 2,
         "calls.vcf: the record after 1:190 could not be read (VCF parse error); check its columns against the "
         "header"},
        {"a GT that is no call", EVERY_KIND + "1\t200\t.\tA\tG\t.\t.\t.\tGT\t0/1\t0?1\t0/0\t0/0\t0/0\n", MAP, 2,
         "calls.vcf: the record after 1:190 could not be read (VCF parse error)"},
        {"the first record unreadable", vcfHeader(SAMPLES) + "1\t200\t.\tA\tG\t.\t.\t.\tGT\t0/1\n", MAP, 2,
         "calls.vcf: the first record could not be read (VCF parse error)"},
        {"POS not a number", EVERY_KIND + "1\tabc\t.\tA\tG\t.\t.\t.\tGT\t0/1\t0/1\t0/0\t0/0\t0/0\n", MAP, 2,
         "calls.vcf: record 11 (on 1, after 1:190) has no usable POS: a whole number from 1 up is needed"},
        {"POS negative", vcfHeader(SAMPLES) + "1\t-5\t.\tA\tG\t.\t.\t.\tGT\t0/1\t0/1\t0/0\t0/0\t0/0\n", MAP, 2,
         "calls.vcf: record 1 (on 1) has no usable POS"},
        {"POS 0", vcfHeader(SAMPLES) + "1\t0\t.\tA\tG\t.\t.\t.\tGT\t0/1\t0/1\t0/0\t0/0\t0/0\n", MAP, 2,
         "calls.vcf: record 1 (on 1) has no usable POS"},
        {"bgzipped, cut inside its first block", bgzipped.substr(0, bgzipped.size() / 2), MAP, 2,
         "calls.vcf cannot be read as VCF or BCF (could not parse header): it is bgzipped but has no end-of-file "
         "block, so it looks cut short"},
        {"bgzipped, cut after a block", bgzipped.substr(0, bgzipped.size() - EOF_BLOCK), MAP, 2,
         "calls.vcf has no end-of-file block: it looks cut short, and records may be missing"},
        {"a record cut short", EVERY_KIND + "1\t200\t.\tA\tG\n", MAP, 2,
         "1:200: the record has no FORMAT and sample columns"},
        {"allele past the record's", vcfHeader(SAMPLES) + vcfRecord("1", 100, "A", "G", {"0/0", "0/2", "1/1", "0/0", "0/0"}),
         MAP, 2, "1:100: sample s2 has allele 2 in its GT, but the record has 2 alleles"},
        {"no SNP", vcfHeader(SAMPLES) + vcfRecord("1", 150, "AT", "A", {"0/1", "0/1", "0/1", "0/1", "0/1"}), MAP, 2,
         "no SNP was found in"},
        {"no SNP in the region", EVERY_KIND, MAP, 2,
         "calls.vcf at the positions asked for; its contigs: 1, 2",
         [](VcfImportOptions& o) { o.region = "chr1:100-200"; }},
        {"region and targets", EVERY_KIND, MAP, 2, "give --region or --targets, not both",
         [](VcfImportOptions& o) { o.region = "1"; o.targetsPath = o.populationMapPath; }},
        {"bad region", EVERY_KIND, MAP, 2, "the region \"1:x-y\" is not of the form CHR, CHR:FROM-TO or CHR:POS",
         [](VcfImportOptions& o) { o.region = "1:x-y"; }},
        {"reversed region", EVERY_KIND, MAP, 2,
         "the region \"1:150-1,00\" ends before it starts (150 is past 100); give it as CHR:FROM-TO with FROM at "
         "most TO",
         [](VcfImportOptions& o) { o.region = "1:150-1,00"; }},
        {"targets of positions, then a range", EVERY_KIND, MAP, 2,
         "targets.tsv mixes two forms: line 3 is CHR<TAB>FROM<TAB>TO, line 1 CHR<TAB>POS; "
         "write every line in one form (a position P is the range P<TAB>P)",
         [](VcfImportOptions& o) { o.targetsPath = besideVcf(o, "targets.tsv"); testing::writeFile(o.targetsPath, "1\t100\n# sites\n1\t120\t190\n"); }},
        {"targets without a tab", EVERY_KIND, MAP, 2,
         "targets.tsv line 2 has no tab: expected CHR<TAB>POS or CHR<TAB>FROM<TAB>TO",
         [](VcfImportOptions& o) { o.targetsPath = besideVcf(o, "targets.tsv"); testing::writeFile(o.targetsPath, "1\t100\n1 120\n"); }},
        {"targets of a range, then a position", EVERY_KIND, MAP, 2,
         "mixes two forms: line 2 is CHR<TAB>POS, line 1 CHR<TAB>FROM<TAB>TO",
         [](VcfImportOptions& o) { o.targetsPath = besideVcf(o, "targets.tsv"); testing::writeFile(o.targetsPath, "1\t120\t190\n1\t100\n"); }},
        {"title of two lines", EVERY_KIND, MAP, 2, "the title must be a single line",
         [](VcfImportOptions& o) { o.title = "first\nsecond"; }},
        {"title ending in CR", EVERY_KIND, MAP, 2, "the title must be a single line",
         [](VcfImportOptions& o) { o.title = "Lakes\r"; }},
        {"no VCF", "", MAP, 1, "calls.vcf.absent could not be opened: No such file or directory",
         [](VcfImportOptions& o) { o.vcfPath += ".absent"; }},
        {"no map", EVERY_KIND, MAP, 1, "map.tsv.absent could not be opened: No such file or directory",
         [](VcfImportOptions& o) { o.populationMapPath += ".absent"; }},
        {"no targets file", EVERY_KIND, MAP, 1, "calls.vcf.absent could not be opened: No such file or directory",
         [](VcfImportOptions& o) { o.targetsPath = o.vcfPath + ".absent"; }},
        {"output is the VCF", EVERY_KIND, MAP, 1, "is the input file",
         [](VcfImportOptions& o) { o.outputPath = o.vcfPath; }},
        {"output is the map", EVERY_KIND, MAP, 1, "is the input file",
         [](VcfImportOptions& o) { o.outputPath = o.populationMapPath; }},
        {"output folder missing", EVERY_KIND, MAP, 1, "could not be created: No such file or directory",
         [](VcfImportOptions& o) { o.outputPath += ".d/input.txt"; }},
    };
    for (const RefusedCase& c : cases) {
        // A new directory per case keeps a targets.tsv or a leftover of one case out of the next
        // one's check.
        TempDir each;
        // A copy that hides the fixture's member: what adjust changes ends with this case.
        VcfImportOptions options = this->options;
        // Keeps each file name and exchanges the directory, so dir/calls.vcf becomes calls.vcf
        // under each.
        for (std::string* path : {&options.vcfPath, &options.populationMapPath, &options.outputPath})
            *path = (each / std::filesystem::path(*path).filename().string()).string();
        testing::writeFile(options.vcfPath, c.vcf);
        testing::writeFile(options.populationMapPath, c.map);
        // The earlier output is there before the import, so a writer that truncated or replaced it
        // too soon would be noticed.
        testing::writeFile(options.outputPath, "an earlier input\n");
        // Has to come after the paths are moved and the files are written: the rows that set the
        // output to the VCF or the map copy the path as it stands now.
        if (c.adjust != nullptr) c.adjust(options);
        ImportRun run = testing::runImport(options);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.messages;
        EXPECT_EQ(run.messages.rfind("zelvora: ", 0), 0u) << c.name << "\n" << run.messages;
        // Exactly one line feed: a refusal is a single line, even where the map holds control
        // bytes, and no summary or second message follows it.
        EXPECT_EQ(std::count(run.messages.begin(), run.messages.end(), '\n'), 1) << c.name << "\n" << run.messages;
        EXPECT_NE(run.messages.find(c.message), std::string::npos) << c.name << "\n" << run.messages;
        // The files are read under their original names, not through options, which adjust may
        // have pointed elsewhere. This also shows that an output naming the VCF or the map left
        // that file as it was.
        EXPECT_EQ(testing::readFile(each / "calls.vcf"), c.vcf) << c.name;
        EXPECT_EQ(testing::readFile(each / "map.tsv"), c.map) << c.name;
        EXPECT_EQ(testing::readFile(each / "input.txt"), "an earlier input\n") << c.name;
        // targets.tsv is among the expected names because some rows write it.
        EXPECT_EQ(testing::otherFiles(each.path, {"calls.vcf", "map.tsv", "input.txt", "targets.tsv"}),
                  std::vector<std::string>{})
            << c.name;
    }
}

// The same records as plain text, bgzipped with and without a tabix index, and BCF with and
// without a .csi index: a region and a targets file (of positions or of ranges, or saved by a
// spreadsheet with a byte-order mark and CR LF) select the same sites from each, and only the
// files without an index are read whole. A deletion that starts before the region
// and reaches into it is not in it.
TEST_F(VcfImport, RegionAndTargetsReadTheSameFromEveryContainer) {
    std::vector<std::string> calls = {"0/0", "0/1", "1/1", "1|0", "0/0"};
    // The records sit around the edges of 1:100-130: 50 is well before, the deletion at 95 covers
    // 95 to 102 and so overlaps the start, 100 and 130 are the two ends, and 131 is one past. The
    // record on contig 2 repeats position 120, so a selection by position alone would take it too.
    std::string text = vcfHeader(SAMPLES) + vcfRecord("1", 50, "A", "G", calls) +
                       vcfRecord("1", 95, "ACGTACGT", "A", calls) + vcfRecord("1", 100, "C", "T", calls) +
                       vcfRecord("1", 110, "CA", "C", calls) + vcfRecord("1", 120, "G", "A", calls) +
                       vcfRecord("1", 130, "T", "C,*", {"0/2", "1/1", "0/0", "2/2", "0/1"}) +
                       vcfRecord("1", 131, "A", "G", calls) + vcfRecord("2", 120, "G", "A", calls);
    testing::writeFile(dir / "plain.vcf", text);
    testing::writeBgzipped(dir / "indexed.vcf.gz", text);
    testing::writeTabixIndex(dir / "indexed.vcf.gz");
    testing::writeBgzipped(dir / "bare.vcf.gz", text);
    // Converts plain.vcf, which therefore has to be written before.
    testing::writeIndexedBcf(dir / "plain.vcf", dir / "indexed.bcf");
    // Only the BCF is copied, not its .csi, which leaves bare.bcf without an index.
    std::filesystem::copy_file(dir / "indexed.bcf", dir / "bare.bcf");
    // No record stands at 500; such a target adds no site and is no fault.
    testing::writeFile(dir / "targets.tsv", "1\t100\n1\t130\n1\t500\n");
    // Both ends belong to a range: 100 and 120 are selected by the first one, and 130 to 130 is a
    // single position.
    testing::writeFile(dir / "ranges.tsv", "# CHR\tFROM\tTO\n1\t100\t120\n1\t130\t130\n");
    // htslib, left to itself, would take a spreadsheet's byte-order mark for a part of the contig's
    // name, read the lines after a heading as ranges, and stop at a blank line.
    testing::writeFile(dir / "marked.tsv", "\xEF\xBB\xBF" "1\t100\r\n1\t130\r\n1\t500\r\n");
    testing::writeFile(dir / "headed.tsv", "# CHR\tPOS\n1\t100\n1\t130\n1\t500\n");
    testing::writeFile(dir / "gapped.tsv", "1\t100\n\n1\t130\n1\t500\n");
    // The copy read in its place is made in the temporary directory and gone once the import ends.
    std::filesystem::create_directory(dir / "scratch");
    const char* temporaryDirectory = std::getenv("TMPDIR");
    // The value is copied, as the text getenv points to may change or go away once setenv is
    // called.
    std::string savedTemporaryDirectory = temporaryDirectory != nullptr ? temporaryDirectory : "";
    // An own, empty directory for temporary files makes any copy that outlives its import visible.
    setenv("TMPDIR", (dir / "scratch").c_str(), 1);

    // A case gives either a region or a targets file and leaves the other empty. The output is
    // what follows the title and the sample count, which are the same throughout.
    struct Selection {
        const char* region;
        const char* targets;
        std::string output;
        std::string skipped;
    };
    // Traced for 1:100-130: s3 has 1/1, 1/1 and 0/0 at 100, 120 and 130, which gives T, A and T.
    // The skipped indel is the one at 110; the deletion at 95 is not counted. The lists of
    // positions do not name 110, so they skip nothing, while the range 100 to 120 takes it in.
    const Selection selections[] = {
        {"1:100-130", "", "3\n100 120 130\nsea TAT\nsea YR-\nlake CG4\nlake YRC\n", "1 indel"},
        {"", "targets.tsv", "2\n100 130\nsea TT\nsea Y-\nlake C4\nlake YC\n", "none"},
        {"", "ranges.tsv", "3\n100 120 130\nsea TAT\nsea YR-\nlake CG4\nlake YRC\n", "1 indel"},
        {"", "marked.tsv", "2\n100 130\nsea TT\nsea Y-\nlake C4\nlake YC\n", "none"},
        {"", "headed.tsv", "2\n100 130\nsea TT\nsea Y-\nlake C4\nlake YC\n", "none"},
        {"", "gapped.tsv", "2\n100 130\nsea TT\nsea Y-\nlake C4\nlake YC\n", "none"},
    };
    const struct {
        const char* file;
        bool indexed;
    } containers[] = {
        {"indexed.vcf.gz", true}, {"bare.vcf.gz", false}, {"plain.vcf", false}, {"indexed.bcf", true}, {"bare.bcf", false},
    };
    // Each selection meets each container. The options are the fixture's own here, so the loop
    // sets every field that an earlier round may have changed.
    for (const Selection& selection : selections)
        for (const auto& container : containers) {
            std::string label = std::string(container.file) + " " + selection.region + selection.targets;
            options.vcfPath = (dir / container.file).string();
            options.region = selection.region;
            // An empty name has to stay empty: joined to dir it would become the path of the
            // directory and count as a targets file.
            options.targetsPath = *selection.targets ? (dir / selection.targets).string() : "";
            // A fixed title, because the default one names the file and the selection and would
            // differ between the containers.
            options.title = "t";
            ImportRun run = testing::runImport(options);
            ASSERT_EQ(run.status, 0) << label << "\n" << run.messages;
            EXPECT_EQ(run.output, "t\n4\n" + selection.output) << label;
            // The line feed closes the match, so "1 indel" does not pass when further kinds follow
            // it on the line.
            EXPECT_NE(run.messages.find("records skipped (not SNPs): " + selection.skipped + "\n"), std::string::npos)
                << label << "\n" << run.messages;
            // Same output from each container does not show whether the index was used; this
            // message does, and it has to appear exactly where there is no index.
            bool readWhole = run.messages.find("the whole file was read") != std::string::npos;
            EXPECT_EQ(readWhole, !container.indexed) << label << "\n" << run.messages;
            EXPECT_EQ(run.messages.find("warning"), std::string::npos) << label << "\n" << run.messages;
            // Checked after each import, so a leftover is tied to the selection and container that
            // made it.
            EXPECT_EQ(testing::otherFiles(dir / "scratch", {}), std::vector<std::string>{}) << label;
        }
    // A variable that was unset is unset again rather than set to an empty text.
    if (temporaryDirectory != nullptr) setenv("TMPDIR", savedTemporaryDirectory.c_str(), 1);
    else unsetenv("TMPDIR");

    // An index older than its file may no longer fit it: the import says so.
    auto fileTime = std::filesystem::last_write_time(dir / "indexed.vcf.gz");
    // The index is dated an hour before its file, a gap wide enough not to depend on how finely
    // the file system keeps times.
    std::filesystem::last_write_time(dir / "indexed.vcf.gz.tbi", fileTime - std::chrono::hours(1));
    options.vcfPath = (dir / "indexed.vcf.gz").string();
    options.region = "1:100-130";
    options.targetsPath = "";
    ImportRun run = testing::runImport(options);
    // A stale index is a warning, not a refusal: the import still ends with status 0.
    EXPECT_EQ(run.status, 0) << run.messages;
    EXPECT_NE(run.messages.find("zelvora: warning: the index is older than the VCF"), std::string::npos) << run.messages;
}

// Under every name htslib finds an index by (the import through it shows that it does), an
// output that names the index is refused and the index keeps its bytes.
TEST_F(VcfImport, OutputThatIsTheVcfsIndexIsRefused) {
    // The plain VCF in the fixture's directory is the source from which the BCF cases are
    // converted.
    testing::writeFile(options.vcfPath, EVERY_KIND);
    // Besides the full name with .tbi or .csi added, an index is found where its suffix replaces
    // the last one: calls.vcf.gz leads to calls.vcf.tbi. The last row shows that the cut is made
    // at the last dot of the whole path: "d.v2/calls" is cut to "d", which gives d.csi outside the
    // directory.
    const struct {
        const char* vcf;
        const char* builtIndex; // where htslib writes it
        const char* index;      // the name it is moved to
    } cases[] = {
        {"calls.vcf.gz", "calls.vcf.gz.tbi", "calls.vcf.gz.tbi"},
        {"calls.vcf.gz", "calls.vcf.gz.tbi", "calls.vcf.tbi"},
        {"calls.vcf.gz", "calls.vcf.gz.csi", "calls.vcf.gz.csi"},
        {"calls.vcf.gz", "calls.vcf.gz.csi", "calls.vcf.csi"},
        {"calls.bcf", "calls.bcf.csi", "calls.bcf.csi"},
        {"calls.bcf", "calls.bcf.csi", "calls.csi"},
        {"d.v2/calls", "d.v2/calls.csi", "d.csi"}, // a BCF without a suffix, in a directory with a dot
    };
    for (const auto& c : cases) {
        TempDir each;
        // Only the last row uses this directory, but it has to exist before that BCF can be
        // written.
        std::filesystem::create_directory(each / "d.v2");
        std::filesystem::path vcf = each / c.vcf;
        if (vcf.string().ends_with(".vcf.gz")) {
            testing::writeBgzipped(vcf, EVERY_KIND);
            // The second argument asks for a .csi index in place of a .tbi, as the row's
            // builtIndex says.
            testing::writeTabixIndex(vcf, std::string(c.builtIndex).ends_with(".csi"));
        } else {
            testing::writeIndexedBcf(options.vcfPath, vcf);
        }
        // Where both names are equal the rename changes nothing; otherwise the index is left under
        // the second name alone, so it can be found in no other way.
        std::filesystem::rename(each / c.builtIndex, each / c.index);
        std::string index = testing::readFile(each / c.index);
        VcfImportOptions options = this->options;
        options.vcfPath = vcf.string();
        // A region is what makes the import look for an index at all.
        options.region = "1:100-200";
        options.outputPath = (each / c.index).string();
        ImportRun run = testing::runImport(options);
        EXPECT_EQ(run.status, 1) << c.index << "\n" << run.messages;
        EXPECT_EQ(run.messages, "zelvora: the output file " + options.outputPath + " is the index " +
                                    options.outputPath + " of the VCF (refused, the index is left untouched)\n")
            << c.index;
        EXPECT_EQ(testing::readFile(each / c.index), index) << c.index;

        // The same import with an ordinary output name has to succeed and read through the index.
        // Without this a row could name a file that htslib never takes for the index, and the
        // refusal above would prove little.
        options.outputPath = (each / "input.txt").string();
        run = testing::runImport(options);
        EXPECT_EQ(run.status, 0) << c.index << "\n" << run.messages;
        EXPECT_EQ(run.messages.find("the whole file was read"), std::string::npos) << c.index << "\n" << run.messages;
    }
}

// Keeps the line feed. A text without one gives an empty string, since npos + 1 wraps round to 0.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

// The title names the file, the selection and the samples, and is cut so that its line with
// the line feed fits the 98 characters an input keeps; a cut never splits a UTF-8 character.
TEST_F(VcfImport, TitleNamesFileSelectionAndSamplesWithinTheLine) {
    testing::writeFile(options.vcfPath, EVERY_KIND);
    testing::writeFile(dir / "sites.tsv", "1\t100\n");
    std::string longName = std::string(90, 'v') + ".vcf";
    std::filesystem::copy_file(options.vcfPath, dir / longName);
    // Five control bytes in the name; the title shows a question mark for each, which keeps it to
    // one line.
    std::filesystem::copy_file(options.vcfPath, dir / "lakes\n\r\t\x1b\x7f.vcf");
    std::string sixtyAccents; // "é" is two bytes
    for (int c = 0; c < 60; ++c) sixtyAccents += "\xc3\xa9";
    // The long name has 94 characters and ", 1" makes 97, so the sample count is cut off and the
    // line feed is the 98th. Sixty accents are 120 bytes; a cut at 97 would halve the 49th, so 48
    // of them, 96 bytes, remain. An empty title counts as given and yields an empty line, not the
    // default. A tab stays in a given title, though it is replaced in a file name.
    const struct {
        const char* name;
        void (*adjust)(VcfImportOptions&);
        std::string title;
    } cases[] = {
        {"every record", [](VcfImportOptions&) {}, "calls.vcf, 1, 4 samples\n"},
        {"region", [](VcfImportOptions& o) { o.region = "1:100-150"; }, "calls.vcf, 1:100-150, 4 samples\n"},
        {"targets", [](VcfImportOptions& o) { o.targetsPath = (std::filesystem::path(o.vcfPath).parent_path() / "sites.tsv").string(); },
         "calls.vcf, targets sites.tsv, 4 samples\n"},
        {"long file name", [](VcfImportOptions& o) { o.vcfPath = (std::filesystem::path(o.vcfPath).parent_path() / (std::string(90, 'v') + ".vcf")).string(); },
         longName + ", 1\n"},
        {"control bytes in the file name", [](VcfImportOptions& o) { o.vcfPath = (std::filesystem::path(o.vcfPath).parent_path() / "lakes\n\r\t\x1b\x7f.vcf").string(); },
         "lakes?????.vcf, 1, 4 samples\n"},
        {"given", [](VcfImportOptions& o) { o.title = "Lake survey 2024"; }, "Lake survey 2024\n"},
        {"given, with a tab", [](VcfImportOptions& o) { o.title = "Lakes\t2024"; }, "Lakes\t2024\n"},
        {"given, empty", [](VcfImportOptions& o) { o.title = ""; }, "\n"},
        {"given, 97 characters", [](VcfImportOptions& o) { o.title = std::string(97, 't'); }, std::string(97, 't') + "\n"},
        {"given, 98 characters", [](VcfImportOptions& o) { o.title = std::string(98, 't'); }, std::string(97, 't') + "\n"},
        {"given, accents", [](VcfImportOptions& o) { std::string t; for (int c = 0; c < 60; ++c) t += "\xc3\xa9"; o.title = t; },
         sixtyAccents.substr(0, 96) + "\n"},
    };
    for (const auto& c : cases) {
        // Each case starts from the fixture's unchanged options, so a title or region does not
        // carry over.
        VcfImportOptions options = this->options;
        c.adjust(options);
        ImportRun run = testing::runImport(options);
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.messages;
        EXPECT_EQ(firstLine(run.output), c.title) << c.name;
    }
}

// A disk that fills up mid-file: status 3, the earlier file keeps its bytes, and no
// temporary file is left beside it. The child process meets a file-size limit instead.
TEST_F(VcfImport, OutputThatCannotBeWrittenInFullLeavesTheOldFile) {
    // The positions alone, 94 numbers of four digits with blanks between them, take 469 bytes,
    // well past the limit of 200 set below.
    testing::writeFile(options.vcfPath, manySites(94));
    testing::writeFile(options.outputPath, "an earlier input\n");
    // The limit is set in a child process, because it holds for a whole process and a lowered hard
    // limit cannot ordinarily be raised again; the tests after this one would meet it too.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process. Ignored, it lets the write fail with an error
        // that the importer can handle and report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{200, 200};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::FILE* quiet = std::fopen("/dev/null", "w");
        // Hands the importer's status to the parent. _exit runs no destructors or exit handlers,
        // so the child's copy of the test program does not clean up or report a second time.
        _exit(importVcf(options, quiet));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to compare, so this is settled first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(testing::readFile(options.outputPath), "an earlier input\n");
    EXPECT_EQ(testing::otherFiles(dir.path, {"calls.vcf", "map.tsv", "input.txt"}), std::vector<std::string>{});
}

// More samples, sites and populations than the classic design held are imported as any others.
TEST_F(VcfImport, MoreSamplesThanTheClassicDesignAreImported) {
    std::vector<std::string> samples, calls;
    std::string map;
    // 800 samples go to lake and 850 to sea. Odd ones are 1/1 and even ones 0/1, so both alleles
    // occur in both populations.
    for (int i = 1; i <= 1650; ++i) {
        samples.push_back("s" + std::to_string(i));
        calls.push_back(i % 2 == 0 ? "0/1" : "1/1");
        map += samples.back() + "\t" + (i <= 800 ? "lake" : "sea") + "\n";
    }
    testing::writeFile(options.vcfPath, vcfHeader(samples) + vcfRecord("1", 100, "A", "G", calls));
    testing::writeFile(options.populationMapPath, map);
    ImportRun run = testing::runImport(options);
    ASSERT_EQ(run.status, 0) << run.messages;
    EXPECT_EQ(firstLine(run.output), "calls.vcf, 1, 1650 samples\n");
    // The size of the input is not even remarked upon: no line of the messages may hold a note.
    EXPECT_EQ(run.messages.find("note:"), std::string::npos) << run.messages;
}

} // namespace
} // namespace zelvora
