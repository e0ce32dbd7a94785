// `zelvora import-vcf` through the real binary: what it writes is an input `zelvora run` takes,
// every way of giving its arguments reaches the importer, and a failure, whether of the
// command line or of the import, writes nothing and leaves an existing output as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vcf/vcf_test_files.hpp"

namespace zelvora {
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::vcfHeader;
using testing::vcfRecord;

// The sample "out" has calls in each record but no line in MAP, so an import of these files yields
// four samples, not five. The order here is the order of the genotype columns in each vcfRecord
// call below.
const std::vector<std::string> SAMPLES = {"a1", "a2", "b1", "b2", "out"};
const std::string MAP = "a1\teast\na2\teast\nb1\twest\nb2\twest\n";
// Three sites picked for their variety: 100 has homozygous, heterozygous and phased calls, 200 a
// missing call for a2, and 300 the allele "*" in place of a base. The expected outputs below are
// worked out from these genotypes by hand, so a change here changes them too.
const std::string CALLS = vcfHeader(SAMPLES) + vcfRecord("1", 100, "A", "G", {"0/0", "0/1", "1/1", "1|0", "0/0"}) +
                          vcfRecord("1", 200, "C", "T", {"0/1", "./.", "1/1", "0/0", "0/0"}) +
                          vcfRecord("1", 300, "G", "*", {"0/1", "1/1", "0/0", "0/0", "0/0"});
// Unlike anything an import writes, so even a complete and correct output in its place would be
// noticed.
const std::string EARLIER = "an earlier input\n";

// The names the tests use: the files read, the output, and nothing else.
const std::vector<std::string> FILES = {"calls.vcf", "map.tsv", "targets.tsv", "input.txt"};

// Writes the targets file for every case, also where no option names it, so that the failure test
// can check that it too is unchanged. Its one target is the site 1:300, the last of CALLS.
void writeInputs(const TempDir& dir, const std::string& vcf = CALLS, const std::string& map = MAP) {
    testing::writeFile(dir / "calls.vcf", vcf);
    testing::writeFile(dir / "map.tsv", map);
    testing::writeFile(dir / "targets.tsv", "1\t300\n");
}

// Takes the words by value, so the subcommand goes into a copy and the tables of cases keep their
// own lists.
std::vector<std::string> importVcf(std::vector<std::string> words) {
    words.insert(words.begin(), "import-vcf");
    return words;
}

// Counts line feeds, not lines: a last line without its line feed adds nothing. A result of 1 for
// a one-line message therefore also needs that message to be terminated.
int lineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The two commands of docs/inputs.md on the bundled example: the import says what it wrote and left out,
// and the run reads the file without a complaint.
TEST(ImportVcfCommand, ImportThenRunOnTheBundledExample) {
    // Both commands run in this directory, so the relative name given to -o is the one the run
    // then reads.
    TempDir dir;
    RunResult import = testing::runCommand(
        importVcf({testing::examplePath("char-lakes.vcf.gz"), "--populations",
                   testing::examplePath("char-lakes-populations.tsv"), "--region", "chr7:100000-150000", "-o",
                   "char-lakes.txt"}),
        dir.path);
    ASSERT_EQ(import.exitStatus, 0) << import.errors;
    EXPECT_EQ(import.console, "");
    // The whole of standard error is compared, so one more note or a warning from a library fails
    // the test. The 85 missing calls are the sum of the three counts in brackets: 85 + 0 + 0.
    EXPECT_EQ(import.errors, "zelvora: wrote char-lakes.txt: 59 sites of chr7, 42 samples in 4 populations\n"
                             "zelvora: records skipped (not SNPs): 8 indels\n"
                             "zelvora: samples left out (not in the map): 2\n"
                             "zelvora: calls written as missing: 85 (85 missing or half-missing, 0 haploid, "
                             "0 polyploid)\n");
    // 56 is the length of the three lines compared: 50 bytes of title, then 3 each for the number
    // of samples and the number of sites. A change to any of them needs a new length.
    EXPECT_EQ(testing::readFile(dir / "char-lakes.txt").substr(0, 56),
              "char-lakes.vcf.gz, chr7:100000-150000, 42 samples\n42\n59\n");

    RunResult run = testing::runCommand({"run", "char-lakes.txt", "report.txt"}, dir.path);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    // The populations in the map's order, each of its samples in one run of records.
    std::string report = testing::readFile(dir / "report.txt");
    // The sizes add up to the samples of the import, 12 + 10 + 12 + 8 = 42, and the 59 sites are
    // those it said it wrote, so nothing was lost between the two commands.
    EXPECT_NE(report.find(" Loch\t\t\t\t(12)\n Tarn\t\t\t\t(10)\n Mere\t\t\t\t(12)\n Fjell\t\t\t\t(8)\n"
                          " Number of Segregating sites found: 59\t\n"),
              std::string::npos)
        << report.substr(0, 600);
}

// One way of writing the command line that must succeed, with the exact bytes it must produce.
struct Shape {
    const char* name;
    std::vector<std::string> words; // after import-vcf
    std::string output;             // the whole file written to input.txt
};

// Options before, between or after the VCF, in either form, names with blanks: each reaches
// the importer whole.
TEST(ImportVcfCommand, EveryShapeOfTheArgumentsReachesTheImporter) {
    // Each sample is one letter per site after its population. a1 has 0/0 at 100 (A), 0/1 of C and
    // T at 200 (Y) and 0/1 of G and "*" at 300 (3), hence AY3. a2 has 0/1 of A and G (R), a
    // missing call (.) and two "*" (-), hence R.-. The phased 1|0 of b2 gives R just as 0/1 does.
    const std::string records = "4\n3\n100 200 300\neast AY3\neast R.-\nwest GTG\nwest RCG\n";
    // Without --title the first line is made of the VCF's name, the region, targets file or contig
    // used, and the number of samples. A region or a targets file also narrows the sites:
    // 1:100-200 drops the third letter of each record, and the targets file keeps only that one.
    const Shape shapes[] = {
        {"options after the VCF", {"calls.vcf", "--populations", "map.tsv", "-o", "input.txt"},
         "calls.vcf, 1, 4 samples\n" + records},
        {"options first, long names", {"--output", "input.txt", "--populations", "map.tsv", "calls.vcf"},
         "calls.vcf, 1, 4 samples\n" + records},
        {"NAME=VALUE", {"--populations=map.tsv", "--output=input.txt", "--region=1:100-200", "calls.vcf"},
         "calls.vcf, 1:100-200, 4 samples\n4\n2\n100 200\neast AY\neast R.\nwest GT\nwest RC\n"},
        {"targets", {"calls.vcf", "--targets", "targets.tsv", "--populations", "map.tsv", "-o", "input.txt"},
         "calls.vcf, targets targets.tsv, 4 samples\n4\n1\n300\neast 3\neast -\nwest G\nwest G\n"},
        {"title with blanks and dashes",
         {"calls.vcf", "--title", "Lakes -- 2024, --region", "--populations", "map.tsv", "-o", "input.txt"},
         "Lakes -- 2024, --region\n" + records},
        {"empty title", {"calls.vcf", "--populations", "map.tsv", "-o", "input.txt", "--title", ""}, "\n" + records},
        {"names with blanks", {"my calls.vcf", "--populations", "my map.tsv", "-o", "input.txt"},
         "my calls.vcf, 1, 4 samples\n" + records},
        // The default title stays one line whatever the file is called.
        {"a VCF name with a line feed", {"calls\n2024.vcf", "--populations", "map.tsv", "-o", "input.txt"},
         "calls?2024.vcf, 1, 4 samples\n" + records},
    };
    for (const Shape& shape : shapes) {
        // A new directory for each shape, so an input.txt left by the shape before cannot pass for
        // the output of this one.
        TempDir dir;
        writeInputs(dir);
        std::filesystem::copy_file(dir / "calls.vcf", dir / "my calls.vcf");
        std::filesystem::copy_file(dir / "map.tsv", dir / "my map.tsv");
        std::filesystem::copy_file(dir / "calls.vcf", dir / "calls\n2024.vcf");
        RunResult import = testing::runCommand(importVcf(shape.words), dir.path);
        // An assertion, not an expectation: after a failed import there may be no output to
        // compare, and the test ends at the first such shape.
        ASSERT_EQ(import.exitStatus, 0) << shape.name << "\n" << import.errors;
        EXPECT_EQ(import.console, "") << shape.name;
        EXPECT_EQ(testing::readFile(dir / "input.txt"), shape.output) << shape.name;
    }
}

// One import that must fail. The members from vcf on have defaults, but the cases are filled in by
// position, so a case that sets index must also spell out vcf, map and smallFiles.
struct Failure {
    const char* name;
    std::vector<std::string> words; // after import-vcf
    int status;
    std::string message; // a part of what standard error says
    std::string vcf = CALLS;
    std::string map = MAP;
    bool smallFiles = false; // run where a file may hold 512 bytes
    std::string index = "";  // a file beside the VCF that stands for its index
};

std::string manySites(int nSites) {
    std::string text = vcfHeader(SAMPLES);
    // Positions run from 1 to nSites on one contig, so the records are in order and no position
    // occurs twice.
    for (int s = 1; s <= nSites; ++s) text += vcfRecord("1", s, "A", "C", {"0/0", "0/1", "1/1", "0/0", "0/0"});
    return text;
}

// A complete command line, for cases whose fault lies in the files or in words added at its end.
const std::vector<std::string> WHOLE = {"calls.vcf", "--populations", "map.tsv", "-o", "input.txt"};

std::vector<std::string> plus(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Nothing is written, nothing read is changed, an existing output keeps its bytes, no
// temporary file is left, and standard output stays empty. A usage error ends with 64 and the
// command's usage; a failed import with the program's status and its one line.
TEST(ImportVcfCommand, FailuresWriteNothingAndLeaveTheOutputAsItWas) {
    TempDir limits;
    // Going over the limit raises SIGXFSZ, which by default kills the process. Ignored signals
    // stay ignored across exec, so the program sees a failed write instead and can report it with
    // its own exit status.
    testing::writeFile(limits / "small-files.sh", "ulimit -f 1\ntrap '' XFSZ\nexec \"$@\"\n");
    const std::string smallFiles = "sh '" + (limits / "small-files.sh").string() + "'";
    // htslib has its own say on each of these on standard error unless it is kept quiet.
    testing::writeBgzipped(limits / "calls.vcf.gz", CALLS);
    const std::string bgzipped = testing::readFile(limits / "calls.vcf.gz");
    // The first three records are sound and the fourth has the genotype x/y, so the reader fails
    // midway. The expected message can only name the last record it read, 1:300.
    const std::string unparsable = CALLS + "1\t400\t.\tC\tT\t.\tPASS\t.\tGT\t0/1\tx/y\t1/1\t0/0\t0/0\n";
    // The statuses expected: 64 for the command line, 1 for a file that cannot be opened or an
    // output that is also an input or index, 2 for contents that cannot be used, 3 for a failed
    // write. The outputs that are inputs are mostly spelled differently from the input, as
    // ./calls.vcf, so comparing names as text would miss them. For the last case, 94 sites make
    // 702 bytes: 29 for title and counts, 273 for positions and 4 records of 100, well over the
    // 512 allowed.
    const Failure failures[] = {
        {"no VCF", {"--populations", "map.tsv", "-o", "input.txt"}, 64, "VCF is required"},
        {"no map", {"calls.vcf", "-o", "input.txt"}, 64, "--populations is required"},
        {"no output", {"calls.vcf", "--populations", "map.tsv"}, 64, "--output is required"},
        {"region and targets", plus(WHOLE, {"--region", "1", "--targets", "targets.tsv"}), 64,
         "--region excludes --targets"},
        {"empty region", plus(WHOLE, {"--region", ""}), 64, "--region: an empty value"},
        {"empty targets", plus(WHOLE, {"--targets", ""}), 64, "--targets: an empty value"},
        {"title without its text", plus(WHOLE, {"--title"}), 64, "--title"},
        {"title of two lines", plus(WHOLE, {"--title", "Lakes\n2024"}), 64, "--title: the title must be a single line"},
        {"title ending in CR", plus(WHOLE, {"--title", "Lakes\r"}), 64, "--title: the title must be a single line"},
        {"two VCFs", plus(WHOLE, {"more.vcf"}), 64, "more.vcf"},
        {"unknown option", plus(WHOLE, {"--regions", "1"}), 64, "--regions"},
        {"abbreviated option", {"calls.vcf", "--pop", "map.tsv", "-o", "input.txt"}, 64, "--pop"},
        {"not a VCF", WHOLE, 2, "calls.vcf cannot be read as VCF or BCF", "Lakes\n4\n1\n57\nlake A\n"},
        {"two contigs", WHOLE, 2, "choose one with --region, for example --region 1",
         CALLS + vcfRecord("2", 50, "C", "T", {"0/1", "0/1", "0/1", "0/1", "0/1"})},
        {"256-character population", WHOLE, 2, "\" has 256 characters", CALLS,
         "a1\teast\nb1\t" + std::string(256, 'w') + "\n"},
        {"map sample not in the VCF", WHOLE, 2, "the sample \"c1\" of the population map (line 5) is not in the VCF",
         CALLS, MAP + "c1\tsouth\n"},
        {"VCF absent", {"absent.vcf", "--populations", "map.tsv", "-o", "input.txt"}, 1,
         "the VCF absent.vcf could not be opened"},
        {"VCF a directory", {"sub", "--populations", "map.tsv", "-o", "input.txt"}, 1,
         "the VCF sub could not be opened: Is a directory"},
        {"a record htslib cannot parse", WHOLE, 2, "calls.vcf: the record after 1:300 could not be read (VCF parse error)",
         unparsable},
        {"bgzipped, cut inside a block", WHOLE, 2, "it is bgzipped but has no end-of-file block, so it looks cut short",
         bgzipped.substr(0, bgzipped.size() / 2)},
        {"output is the VCF", {"calls.vcf", "--populations", "map.tsv", "-o", "./calls.vcf"}, 1,
         "is the input file calls.vcf"},
        {"output is the map", {"calls.vcf", "--populations", "map.tsv", "-o", "sub/../map.tsv"}, 1,
         "is the input file map.tsv"},
        {"output is the targets file", {"calls.vcf", "--populations", "map.tsv", "--targets", "targets.tsv", "-o",
                                        "targets.tsv"},
         1, "is the input file targets.tsv"},
        {"output is the VCF's .tbi", {"calls.vcf", "--populations", "map.tsv", "-o", "calls.vcf.tbi"}, 1,
         "the output file calls.vcf.tbi is the index calls.vcf.tbi of the VCF (refused, the index is left untouched)",
         CALLS, MAP, false, "calls.vcf.tbi"},
        {"output is the VCF's .csi", {"calls.vcf", "--populations", "map.tsv", "-o", "./calls.vcf.csi"}, 1,
         "is the index calls.vcf.csi of the VCF", CALLS, MAP, false, "calls.vcf.csi"},
        {"output is the .csi in place of the suffix", {"calls.vcf", "--populations", "map.tsv", "-o", "calls.csi"}, 1,
         "is the index calls.csi of the VCF", CALLS, MAP, false, "calls.csi"},
        {"output cut short", WHOLE, 3, "the output file input.txt could not be written", manySites(94), MAP, true},
    };
    for (const Failure& failure : failures) {
        TempDir dir;
        // Serves as the VCF that is a directory, and has to exist for sub/../map.tsv to resolve to
        // the map.
        std::filesystem::create_directory(dir / "sub");
        writeInputs(dir, failure.vcf, failure.map);
        testing::writeFile(dir / "input.txt", EARLIER);
        // Its text is no real index: these cases are refused for the name of the output, and the
        // text only shows whether the file was overwritten.
        if (!failure.index.empty()) testing::writeFile(dir / failure.index, "an index\n");
        RunResult run = testing::runProgram("", dir.path, failure.smallFiles ? smallFiles : "", importVcf(failure.words));
        EXPECT_EQ(run.exitStatus, failure.status) << failure.name << "\n" << run.errors;
        EXPECT_EQ(run.console, "") << failure.name;
        // A search backwards from position 0 can match only at the start, so this asks for the
        // program's name as the very first thing on standard error.
        EXPECT_EQ(run.errors.rfind("zelvora: ", 0), 0u) << failure.name << "\n" << run.errors;
        EXPECT_NE(run.errors.find(failure.message), std::string::npos) << failure.name << "\n" << run.errors;
        if (failure.status == 64) {
            // The leading line feed requires the usage to start a line of its own after the
            // message, rather than be quoted within it.
            EXPECT_NE(run.errors.find("\nUsage: zelvora import-vcf [OPTIONS] VCF"), std::string::npos)
                << failure.name << "\n" << run.errors;
        } else {
            // A message of htslib's own beside the program's would make this two or more.
            EXPECT_EQ(lineCount(run.errors), 1) << failure.name << "\n" << run.errors;
        }
        // Compared with the contents of this case, not with CALLS. Where -o names one of the
        // inputs, this and the next two checks are what show that it survived.
        EXPECT_EQ(testing::readFile(dir / "calls.vcf"), failure.vcf) << failure.name;
        EXPECT_EQ(testing::readFile(dir / "map.tsv"), failure.map) << failure.name;
        EXPECT_EQ(testing::readFile(dir / "targets.tsv"), "1\t300\n") << failure.name;
        EXPECT_EQ(testing::readFile(dir / "input.txt"), EARLIER) << failure.name;
        std::vector<std::string> known = FILES;
        // The test made this directory itself, so it is no leftover of the import.
        known.push_back("sub");
        if (!failure.index.empty()) {
            EXPECT_EQ(testing::readFile(dir / failure.index), "an index\n") << failure.name;
            known.push_back(failure.index);
        }
        EXPECT_EQ(testing::otherFiles(dir.path, known), std::vector<std::string>{}) << failure.name;
    }
}

} // namespace
} // namespace zelvora
