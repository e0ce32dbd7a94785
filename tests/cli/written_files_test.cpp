// The files a run or an import writes, through the real binary: the name of an open descriptor is
// written through it (appending where it appends), the two tables are named together or not at
// all, and a file replaced keeps its permissions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_support.hpp"
#include "vcf/vcf_test_files.hpp"

namespace zelvora {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::string EARLIER = "an earlier line\n";

// The inputs of every case: a run's input, and a VCF with its map for the importer.
void writeInputs(const TempDir& dir) {
    fs::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    testing::writeFile(dir / "calls.vcf",
                       testing::vcfHeader({"a1", "a2", "b1", "b2"}) +
                           testing::vcfRecord("1", 100, "A", "G", {"0/0", "0/1", "1/1", "1|0"}) +
                           testing::vcfRecord("1", 200, "C", "T", {"0/1", "./.", "1/1", "0/0"}));
    testing::writeFile(dir / "map.tsv", "a1\teast\na2\teast\nb1\twest\nb2\twest\n");
}

const std::vector<std::string> INPUTS = {"calls.vcf", "in.txt", "map.tsv"};

// One file the program writes, named by the command's words with OUT in its place.
struct OutputCase {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> alsoMade; // what else the command makes in its folder
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> wordsFor(const OutputCase& c, const std::string& out) {
    std::vector<std::string> words = c.words;
    std::replace(words.begin(), words.end(), std::string("OUT"), out);
    return words;
}

const OutputCase OUTPUTS[] = {
    {"Report", {"run", "in.txt", "OUT"}, {}},
    {"SitesTable", {"run", "in.txt", "out.txt", "--sites-table", "OUT"}, {"out.txt"}},
    {"AllelesTable", {"run", "in.txt", "out.txt", "--alleles-table", "OUT"}, {"out.txt"}},
    {"ImportedInput", {"import-vcf", "calls.vcf", "--populations", "map.tsv", "-o", "OUT"}, {}},
};

// What the command writes to a plain file of that name.
std::string plainOutput(const OutputCase& c) {
    TempDir dir;
    writeInputs(dir);
    RunResult run = testing::runCommand(wordsFor(c, "plain.txt"), dir.path);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    return testing::readFile(dir / "plain.txt");
}

// A descriptor the shell opens for the program: `setup` runs first, `redirect` goes with the
// program, `log` is where the text can be read afterwards.
struct DescriptorCase {
    const char* name;
    const char* setup;
    const char* redirect;
    const char* out;
    const char* log;
};

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

const DescriptorCase DESCRIPTORS[] = {
    {"DevStdoutAppending", ":", ">>log.txt", "/dev/stdout", "log.txt"},
    {"DevFdAppending", ":", "3>>log.txt", "/dev/fd/3", "log.txt"},
    {"ProcSelfFdAppending", ":", "3>>log.txt", "/proc/self/fd/3", "log.txt"},
    {"DevFdAtItsOffset", ":", "3<>log.txt", "/dev/fd/3", "log.txt"},
    // The name the descriptor's file had is gone: the text still reaches the file, through the
    // second name it keeps, and nothing is made under the name "log.txt (deleted)".
    {"DevFdOfADeletedFile", "exec 3>>log.txt; ln log.txt kept.txt; rm log.txt", "", "/dev/fd/3", "kept.txt"},
};

class DescriptorOutput : public ::testing::TestWithParam<std::tuple<OutputCase, DescriptorCase>> {};

// Before, such a name was followed to the file's path and a new file renamed onto it (the
// earlier lines lost), or made under the name of a deleted file.
TEST_P(DescriptorOutput, IsWrittenThroughTheDescriptor) {
    const auto& [output, descriptor] = GetParam();
    TempDir dir;
    writeInputs(dir);
    testing::writeFile(dir / "log.txt", EARLIER);
    const std::string launcher = std::string("sh -c '") + descriptor.setup + "; exec \"$0\" \"$@\" " +
                                 descriptor.redirect + "'";
    RunResult run = testing::runProgram("", dir.path, launcher, wordsFor(output, descriptor.out));
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const std::string plain = plainOutput(output);
    ASSERT_FALSE(plain.empty());
    // Opened for reading and writing, the descriptor stands at the file's start.
    const std::string expected = std::string(descriptor.redirect).rfind("3<>", 0) == 0
                                     ? plain + (plain.size() < EARLIER.size() ? EARLIER.substr(plain.size()) : "")
                                     : EARLIER + plain;
    EXPECT_EQ(testing::readFile(dir / descriptor.log), expected);
    std::vector<std::string> names = INPUTS;
    names.push_back(descriptor.log);
    names.insert(names.end(), output.alsoMade.begin(), output.alsoMade.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(namesIn(dir.path), names);
}

INSTANTIATE_TEST_SUITE_P(WrittenFiles, DescriptorOutput,
                         ::testing::Combine(::testing::ValuesIn(OUTPUTS), ::testing::ValuesIn(DESCRIPTORS)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// A descriptor that is not open for writing is refused as a file that cannot be created, and the
// file it reads is left as it was (standard input was replaced by a table before).
TEST(DescriptorOutput, NotOpenForWritingIsRefused) {
    for (const char* out : {"/dev/stdin", "/dev/fd/0", "/dev/fd/9"}) {
        TempDir dir;
        writeInputs(dir);
        testing::writeFile(dir / "log.txt", EARLIER);
        RunResult run = testing::runProgram("", dir.path, "sh -c 'exec \"$0\" \"$@\" <log.txt'",
                                            {"run", "in.txt", "out.txt", "--sites-table", out});
        EXPECT_EQ(run.exitStatus, 1) << out;
        EXPECT_EQ(run.errors, std::string("zelvora: The file ") + out +
                                  " could not be created\nzelvora: Reason: Bad file descriptor\n")
            << out;
        EXPECT_EQ(testing::readFile(dir / "log.txt"), EARLIER) << out;
    }
}

const std::string WITHOUT_UNNAMED_FILES = "env ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD='"
                                          ZELVORA_FAULT_SHIM "' ZELVORA_FAULT_NO_O_TMPFILE=1";

// Every temporary name fits in the longest name a folder takes, whatever the table's own name:
// a name of 250 to 255 bytes, multibyte characters included, is written as any other, also where
// the temporary name is there from the start.
TEST(TablesNamedTogether, UnderNamesUpToTheLongest) {
    const std::string eAcute = "\xc3\xa9";
    std::vector<std::string> names;
    for (std::size_t length : {250u, 251u, 255u}) names.push_back(std::string(length - 4, 'a') + ".tsv");
    // 255 bytes, the cut to fit falling inside a character.
    std::string accented = "x";
    while (accented.size() + eAcute.size() <= 255 - 4) accented += eAcute;
    names.push_back(accented + ".tsv");
    for (const std::string& launcher : {std::string(), WITHOUT_UNNAMED_FILES}) {
        for (const std::string& name : names) {
            TempDir dir;
            writeInputs(dir);
            testing::writeFile(dir / "sites.tsv", "old sites\n");
            testing::writeFile(dir / name, "old alleles\n");
            RunResult run = testing::runProgram(
                "", dir.path, launcher,
                {"run", "in.txt", "out.txt", "--sites-table", "sites.tsv", "--alleles-table", name});
            EXPECT_EQ(run.exitStatus, 0) << name.size() << run.errors;
            EXPECT_EQ(testing::readFile(dir / "sites.tsv").rfind("site\t", 0), 0u) << name.size();
            EXPECT_EQ(testing::readFile(dir / name).rfind("site\t", 0), 0u) << name.size();
            std::vector<std::string> expected = INPUTS;
            expected.insert(expected.end(), {"out.txt", "sites.tsv", name});
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(namesIn(dir.path), expected) << name.size();
        }
    }
}

// A table that cannot be given its temporary name (its folder removed during the run, as the
// fault library makes it) leaves the other table as it was, whichever of the two it is: neither
// is named before both have their temporary names, nor is the report named beside them.
TEST(TablesNamedTogether, NeitherWhenOneCannotBeNamed) {
    for (bool sitesLost : {false, true}) {
        TempDir dir;
        writeInputs(dir);
        fs::create_directory(dir / "gone");
        const std::string sites = sitesLost ? "gone/sites.tsv" : "sites.tsv";
        const std::string alleles = sitesLost ? "alleles.tsv" : "gone/alleles.tsv";
        testing::writeFile(dir / sites, "old sites\n");
        testing::writeFile(dir / alleles, "old alleles\n");
        RunResult run = testing::runProgram(
            "", dir.path,
            "env ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD='" ZELVORA_FAULT_SHIM
            "' ZELVORA_FAULT_LINKAT_INTO=gone/",
            {"run", "in.txt", "out.txt", "--sites-table", sites, "--alleles-table", alleles});
        EXPECT_EQ(run.exitStatus, 3) << sitesLost;
        EXPECT_EQ(run.errors, "zelvora: The file " + (sitesLost ? sites : alleles) + " could not be written in full\n");
        EXPECT_EQ(testing::readFile(dir / sites), "old sites\n") << sitesLost;
        EXPECT_EQ(testing::readFile(dir / alleles), "old alleles\n") << sitesLost;
        std::vector<std::string> expected = INPUTS;
        expected.insert(expected.end(), {"gone", sitesLost ? "alleles.tsv" : "sites.tsv"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(dir.path), expected) << sitesLost;
        EXPECT_EQ(namesIn(dir / "gone").size(), 1u) << sitesLost;
    }
}

class ReplacedFile : public ::testing::TestWithParam<std::tuple<OutputCase, mode_t, bool>> {};

// A file replaced keeps its permissions (a private 0600 stays private), also where the file
// system has no unnamed files and the new file has a name from the start.
TEST_P(ReplacedFile, KeepsItsMode) {
    const auto& [output, mode, unnamedFiles] = GetParam();
    TempDir dir;
    writeInputs(dir);
    testing::writeFile(dir / "result.txt", "an earlier result\n");
    ASSERT_EQ(chmod((dir / "result.txt").c_str(), mode), 0);
    const std::string launcher = unnamedFiles ? "" : WITHOUT_UNNAMED_FILES;
    RunResult run = testing::runProgram("", dir.path, launcher, wordsFor(output, "result.txt"));
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(testing::readFile(dir / "result.txt"), plainOutput(output));
    struct stat info {};
    ASSERT_EQ(stat((dir / "result.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
}

INSTANTIATE_TEST_SUITE_P(WrittenFiles, ReplacedFile,
                         ::testing::Combine(::testing::ValuesIn(OUTPUTS), ::testing::Values(mode_t{0600}, mode_t{0640}),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "Mode0" +
                                    std::to_string(std::get<1>(info.param) >> 6) +
                                    std::to_string((std::get<1>(info.param) >> 3) & 7) +
                                    std::to_string(std::get<1>(info.param) & 7) +
                                    (std::get<2>(info.param) ? "" : "WithoutUnnamedFiles");
                         });

} // namespace
} // namespace zelvora
