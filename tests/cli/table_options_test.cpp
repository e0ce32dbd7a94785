// `zelvora run --sites-table FILE --alleles-table FILE` through the real binary: the report is
// the dialogue's to the byte, the tables say what it says, and a table is written whole by a run
// that completed, or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "tables/report_agreement.hpp"
#include "tables/table_check.hpp"

namespace zelvora {
namespace {

namespace fs = std::filesystem;
using testing::manyRecords;
using testing::RunResult;
using testing::TempDir;
using testing::withoutMinutes;

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using TablesCase = testing::InputCase;

class TablesRequested : public ::testing::TestWithParam<std::tuple<TablesCase, bool>> {};

// The table names have blanks; a table left from an earlier run is in place of each.
TEST_P(TablesRequested, LeaveTheReportAsTheDialoguesAndSayWhatItSays) {
    const auto& [c, permutation] = GetParam();
    TempDir dir;
    testing::placeInput(c, dir / "in.txt");
    const std::string earlier = "an earlier run's table\n";
    testing::writeFile(dir / "sites table.tsv", earlier);
    testing::writeFile(dir / "alleles table.tsv", earlier);

    RunResult dialogue =
        testing::runProgram(std::string("in.txt\ndialogue.txt\n") + (permutation ? "1\n" : "0\n"), dir.path);
    std::vector<std::string> words = {"run",           "in.txt", "run.txt", "--sites-table", "sites table.tsv",
                                      "--alleles-table", "alleles table.tsv"};
    if (permutation) words.push_back("--permutation");
    RunResult run = testing::runCommand(words, dir.path);

    EXPECT_EQ(run.exitStatus, dialogue.exitStatus);
    const std::string report = testing::readFile(dir / "run.txt");
    EXPECT_EQ(withoutMinutes(report), withoutMinutes(testing::readFile(dir / "dialogue.txt")));
    // Nothing but the files named: no temporary file is left.
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"alleles table.tsv", "dialogue.txt", "in.txt", "run.txt",
                                                           "sites table.tsv"}));
    const std::string sites = testing::readFile(dir / "sites table.tsv");
    const std::string alleles = testing::readFile(dir / "alleles table.tsv");
    if (run.exitStatus != 0) {
        // A run that did not complete (here the test could not be performed) writes no table.
        EXPECT_EQ(sites, earlier);
        EXPECT_EQ(alleles, earlier);
        return;
    }
    const bool testRan = report.find("Permutation test completed") != std::string::npos;
    EXPECT_EQ(testRan, permutation);
    testing::expectSitesTableMatchesReport(sites, report);
    testing::expectAllelesTableMatchesReport(alleles, report);
    EXPECT_EQ(testing::parseTable(sites).columns.size(), testRan ? 25u : 11u);
    EXPECT_EQ(testing::checkTableWithPython((dir / "sites table.tsv").string(), testing::sitesTableColumns(testRan)),
              0);
    EXPECT_EQ(testing::checkTableWithPython((dir / "alleles table.tsv").string(), testing::allelesTableColumns()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, TablesRequested,
    ::testing::Combine(
        ::testing::Values(TablesCase{"LakeRiverSea", testing::examplePath("lake-river-sea.txt"), true},
                          TablesCase{"FiveLakes", testing::examplePath("five-lakes.txt"), true},
                          TablesCase{"Generated", testing::fixturePath("four-populations-input.txt"), true},
                          TablesCase{"UnknownCharacters", testing::fixturePath("five-populations-input.txt"), true},
                          TablesCase{"ThetaUndefined", testing::fixturePath("permutation-theta-undefined.txt"), true},
                          TablesCase{"OnePopulation", "One population\n2\n2\n5 9\nlake AC\nlake CC\n", false},
                          TablesCase{"TooManyRecordsForTheTest", manyRecords(1650), false}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<TablesRequested::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "WithTest" : "WithoutTest");
    });

struct RefusedCase {
    const char* name;
    std::vector<std::string> options; // after "run in.txt out.txt"
    int exitStatus;
    std::string firstLine;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class TablesRefused : public ::testing::TestWithParam<RefusedCase> {};

// Refused before anything is written: the input, an existing report and an earlier table are as
// they were, and no file is added.
TEST_P(TablesRefused, BeforeAnythingIsWritten) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    fs::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    fs::create_directory(dir / "folder");
    testing::writeFile(dir / "out.txt", "an earlier report\n");
    testing::writeFile(dir / "old.tsv", "an earlier table\n");
    const std::vector<std::string> before = namesIn(dir.path);
    std::vector<std::string> words = {"run", "in.txt", "out.txt", "--permutation"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    RunResult run = testing::runCommand(words, dir.path);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.errors.substr(0, run.errors.find('\n') + 1), c.firstLine) << run.errors;
    EXPECT_EQ(testing::readFile(dir / "in.txt"), testing::readFile(testing::examplePath("lake-river-sea.txt")));
    EXPECT_EQ(testing::readFile(dir / "out.txt"), "an earlier report\n");
    EXPECT_EQ(testing::readFile(dir / "old.tsv"), "an earlier table\n");
    EXPECT_EQ(namesIn(dir.path), before);
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, TablesRefused,
    ::testing::Values(
        RefusedCase{"SitesTableIsTheInput", {"--sites-table", "in.txt"}, 1,
                    "zelvora: The file in.txt is the input file: it is left untouched\n"},
        RefusedCase{"AllelesTableIsTheInputByAnotherName", {"--alleles-table", "folder/../in.txt"}, 1,
                    "zelvora: The file folder/../in.txt is the input file: it is left untouched\n"},
        RefusedCase{"SitesTableIsTheReport", {"--sites-table", "./out.txt"}, 1,
                    "zelvora: The file ./out.txt is the report: no table is written over it\n"},
        RefusedCase{"BothTablesOneFile", {"--sites-table", "old.tsv", "--alleles-table", "folder/../old.tsv"}, 1,
                    "zelvora: The file folder/../old.tsv is named for both tables\n"},
        RefusedCase{"TableInAMissingFolder", {"--sites-table", "old.tsv", "--alleles-table", "absent/a.tsv"}, 1,
                    "zelvora: The file absent/a.tsv could not be created\n"},
        RefusedCase{"TableIsAFolder", {"--sites-table", "folder"}, 1, "zelvora: The file folder could not be created\n"},
        RefusedCase{"TableWithoutAName", {"--alleles-table"}, 64,
                    "zelvora: --alleles-table: 1 required FILE missing\n"},
        RefusedCase{"TableWithAnEmptyName", {"--sites-table", ""}, 64,
                    "zelvora: --sites-table: a file name is needed\n"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A report that does not exist yet is still the report, by its name or through a link that
// leads to it: refused, and not created.
TEST(TablesRefused, ATableNamedAsAReportStillToBeMade) {
    TempDir dir;
    fs::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    fs::create_symlink("new.txt", dir / "link.tsv");
    for (const std::string table : {"./new.txt", "link.tsv"}) {
        RunResult run = testing::runCommand({"run", "in.txt", "new.txt", "--alleles-table", table}, dir.path);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.errors, "zelvora: The file " + table + " is the report: no table is written over it\n");
        EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"in.txt", "link.tsv"}));
    }
}

// A link keeps its link: a table named by a link that leads to no file yet is made where it
// leads, and one whose link leads into a folder that does not exist is refused with the reason.
TEST(TablesThroughLinks, AreMadeWhereTheLinkLeads) {
    TempDir dir;
    fs::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    fs::create_directory(dir / "tables");
    fs::create_symlink("../results/sites.tsv", dir / "tables" / "sites.tsv"); // relative to tables/
    fs::create_directory(dir / "results");
    fs::create_symlink("tables/sites.tsv", dir / "sites.tsv");                  // a chain of two
    fs::create_symlink("alleles-target.tsv", dir / "alleles.tsv");
    RunResult run = testing::runCommand(
        {"run", "in.txt", "out.txt", "--sites-table", "sites.tsv", "--alleles-table", "alleles.tsv"}, dir.path);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    testing::expectSitesTableMatchesReport(testing::readFile(dir / "results" / "sites.tsv"),
                                           testing::readFile(dir / "out.txt"));
    testing::expectAllelesTableMatchesReport(testing::readFile(dir / "alleles-target.tsv"),
                                             testing::readFile(dir / "out.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "sites.tsv"));
    EXPECT_TRUE(fs::is_symlink(dir / "tables" / "sites.tsv"));
    EXPECT_TRUE(fs::is_symlink(dir / "alleles.tsv"));

    fs::create_symlink("absent/sites.tsv", dir / "lost.tsv");
    run = testing::runCommand({"run", "in.txt", "new.txt", "--sites-table", "lost.tsv"}, dir.path);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, "zelvora: The file lost.tsv could not be created\nzelvora: Reason: No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir / "new.txt"));
    EXPECT_FALSE(fs::exists(dir / "absent"));
    EXPECT_TRUE(fs::is_symlink(dir / "lost.tsv"));
}

// A run whose input cannot be used fails before any table is made: an earlier table stays as it
// was. (A run that fails after they were made, the test refused for too many records, is among
// the cases above.)
TEST(TablesOfAFailedRun, AreNotWritten) {
    TempDir dir;
    testing::writeFile(dir / "in.txt", "Title\n2\n3\n1 2 3\nlake ACG\nlake AC\n");
    testing::writeFile(dir / "sites.tsv", "an earlier table\n");
    RunResult run = testing::runCommand(
        {"run", "in.txt", "out.txt", "--sites-table", "sites.tsv", "--alleles-table", "alleles.tsv"}, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(testing::readFile(dir / "sites.tsv"), "an earlier table\n");
    EXPECT_FALSE(fs::exists(dir / "alleles.tsv"));
    for (const std::string& name : namesIn(dir.path)) EXPECT_EQ(name.find(".tsv."), std::string::npos) << name;
}

// Where the file system has no unnamed files (the fault library refuses O_TMPFILE), a table is
// made under its temporary name instead: the same bytes, and nothing left beside it.
TEST(TablesWithoutUnnamedFiles, AreTheSame) {
    TempDir dir;
    fs::copy_file(testing::examplePath("five-lakes.txt"), dir / "in.txt");
    const std::vector<std::string> words = {"run", "in.txt", "out.txt", "--permutation", "--sites-table", "sites.tsv",
                                            "--alleles-table", "alleles.tsv"};
    ASSERT_EQ(testing::runCommand(words, dir.path).exitStatus, 0);
    const std::string sites = testing::readFile(dir / "sites.tsv");
    const std::string alleles = testing::readFile(dir / "alleles.tsv");
    fs::remove(dir / "alleles.tsv");
    RunResult run = testing::runProgram("", dir.path,
                                        "env ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD='"
                                        ZELVORA_FAULT_SHIM "' ZELVORA_FAULT_NO_O_TMPFILE=1",
                                        words);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(testing::readFile(dir / "sites.tsv"), sites);
    EXPECT_EQ(testing::readFile(dir / "alleles.tsv"), alleles);
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"alleles.tsv", "in.txt", "out.txt", "sites.tsv"}));
}

// The table on standard output, for a pipeline: written there, and /dev/stdout left as it is.
TEST(TablesOnStandardOutput, ThroughDevStdout) {
    TempDir dir;
    fs::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    RunResult run = testing::runCommand({"run", "in.txt", "out.txt", "--alleles-table", "/dev/stdout"}, dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.console.rfind("site\tposition\tallele\t", 0), 0u) << run.console;
    testing::expectAllelesTableMatchesReport(run.console, testing::readFile(dir / "out.txt"));
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"in.txt", "out.txt"}));
}

} // namespace
} // namespace zelvora
