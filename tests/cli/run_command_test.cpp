// `zelvora run` through the real binary: the same report and exit status as the dialogue with the
// same answers, the dialogue's messages on standard error, and nothing on standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

using testing::manyRecords;
using testing::RunResult;
using testing::TempDir;
using testing::withoutMinutes;

// The pattern takes in the line's closing line feed, so a caller that has split the text into
// lines must put the line feed back before matching. The time taken varies from run to run, hence
// the digits with one decimal.
const std::regex SUMMARY_LINE(R"(zelvora: permutation test: 10000 shuffles in [0-9]+\.[0-9] s\n)");

// The dialogue's messages to its user, in order: its "->" lines, less the prompts, the echoes of the
// answers and the closing line, which the command line does not print.
std::vector<std::string> dialogueMessages(std::string console) {
    // The third prompt ends without a line feed, so what the program prints next stands on the
    // same line. Cutting out just the prompt's text brings a message printed there to the start of
    // its line, where the loop below looks for "->". The search starts again from the top after
    // each cut and ends because the text gets shorter every time.
    for (const char* prompt : {"->Enter the input file name (max 11 chars):\n",
                               "->Enter the output file name (max 11 chars):\n", "->Perform permutation test? 1/0   "})
        for (std::size_t at; (at = console.find(prompt)) != std::string::npos;)
            console.erase(at, std::string(prompt).size());
    // This is applied with regex_match, so a line is dropped only when the pattern covers the
    // whole of it. A "->THE FILE ..." line that ends in anything but WAS OPENED stays a message.
    const std::regex chatter(R"(->THE FILE .* WAS OPENED|->F-stats completed|->TERMINATING PROGRAM!!)");
    std::vector<std::string> messages;
    std::istringstream lines(console);
    // Only lines that begin with "->" count, so the rest of the console text falls away. The two
    // characters are cut off to leave the bare message, the form commandLineMessages also returns,
    // so that the two lists can be compared directly.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("->", 0) == 0 && !std::regex_match(line, chatter)) messages.push_back(line.substr(2));
    return messages;
}

// Turns standard error into bare messages in the order printed, leaving out the summary line,
// which has no counterpart among the dialogue's messages.
std::vector<std::string> commandLineMessages(const std::string& errors) {
    std::vector<std::string> messages;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        // The check does not stop the loop, so a line without the prefix is reported and still
        // handled. The 9 in the next statement is the length of "zelvora: ", blank included; a
        // line shorter than that makes substr throw, which also fails the test.
        EXPECT_EQ(line.rfind("zelvora: ", 0), 0u) << "not a message: " << line;
        if (!std::regex_match(line + "\n", SUMMARY_LINE)) messages.push_back(line.substr(9));
    }
    return messages;
}

// Judges by the report and not by the option given, because a test that was asked for may still
// not take place or not finish.
bool testRan(const std::string& report) { return report.find("Permutation test completed") != std::string::npos; }

using SameAsDialogue = testing::InputCase;

// The parameter pairs an input with whether the permutation test is asked for, so each input is
// compared both with and without it.
class RunAsDialogue : public ::testing::TestWithParam<std::tuple<SameAsDialogue, bool>> {};

// The input is named with a blank (an argument, where the dialogue's answer is one word), and the
// report exists beforehand with longer text, which both must replace.
TEST_P(RunAsDialogue, WritesTheSameReportWithTheSameStatus) {
    // Binds by reference to the parameter, which GoogleTest keeps alive for the length of the
    // test.
    const auto& [c, permutation] = GetParam();
    TempDir dir;
    testing::placeInput(c, dir / "in.txt");
    std::filesystem::copy_file(dir / "in.txt", dir / "in put.txt");
    // The filler serves two checks: leftover x's would show a report written over the old text
    // without cutting it off, and an unchanged file shows that the report was never opened.
    const std::string stale(100000, 'x');
    testing::writeFile(dir / "dialogue.txt", stale);
    testing::writeFile(dir / "run report.txt", stale);

    // The dialogue gets its answers as three lines of standard input: the input's name, the
    // report's name, and 1 or 0 for the test. It writes to a file of its own, so neither program
    // touches the other's report.
    RunResult dialogue =
        testing::runProgram(std::string("in.txt\ndialogue.txt\n") + (permutation ? "1\n" : "0\n"), dir.path);
    // Both names contain a blank and are single elements of the list. They reach the program whole
    // only if no step on the way splits the words again.
    std::vector<std::string> words = {"run", "in put.txt", "run report.txt"};
    if (permutation) words.push_back("--permutation");
    RunResult run = testing::runCommand(words, dir.path);

    // The dialogue's status is the yardstick and no fixed number is expected, so the same line
    // serves inputs that are accepted and inputs that are refused.
    EXPECT_EQ(run.exitStatus, dialogue.exitStatus);
    EXPECT_EQ(run.console, "");
    std::string dialogueReport = testing::readFile(dir / "dialogue.txt");
    // Replaced once opened; a refused input leaves it as it was (and the run's the same, below).
    bool reportOpened = dialogue.console.find("->THE FILE dialogue.txt WAS OPENED") != std::string::npos;
    // Two truth values are compared, so this fails both when the file changed without the dialogue
    // saying it was opened and when it was announced but left as it was.
    EXPECT_EQ(dialogueReport != stale, reportOpened);
    // For a refused input both files still hold the filler, so the same comparison shows that the
    // run left its report alone too. The minutes are taken out because two runs need not last
    // equally long.
    EXPECT_EQ(withoutMinutes(testing::readFile(dir / "run report.txt")), withoutMinutes(dialogueReport));
    EXPECT_EQ(commandLineMessages(run.errors), dialogueMessages(dialogue.console)) << run.errors;

    // A completed test ends with the one summary line on a standard error that is not a terminal.
    std::smatch last;
    // regex_search stops at the first match, and an empty suffix means nothing follows it. A
    // second summary line, or a message after the summary, would leave a suffix and make this side
    // false. Where the report shows no completed test, this side has to be false as well.
    EXPECT_EQ(std::regex_search(run.errors, last, SUMMARY_LINE) && last.suffix().length() == 0,
              testRan(dialogueReport))
        << run.errors;
}

// Combine crosses the nine inputs with false and true, giving 18 tests. The last field tells
// whether the second one is a path or the input's own text. In such a text the lines are title,
// number of records, number of sites, positions, then the records: "Refused" declares 2 records of
// 3 sites, but its second record holds only the two letters AC.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, RunAsDialogue,
    ::testing::Combine(
        ::testing::Values(SameAsDialogue{"LakeRiverSea", testing::examplePath("lake-river-sea.txt"), true},
                          SameAsDialogue{"FiveLakes", testing::examplePath("five-lakes.txt"), true},
                          SameAsDialogue{"Generated", testing::fixturePath("generated-four-populations.txt"), true},
                          SameAsDialogue{"UnknownCharacters", testing::fixturePath("five-populations-input.txt"),
                                         true},
                          SameAsDialogue{"UnknownCharactersInShuffles", testing::fixturePath("shuffle-lower-case.txt"),
                                         true},
                          SameAsDialogue{"LongTitle", std::string(120, 'T') + "\n2\n1\n5\neast A\nwest C\n", false},
                          SameAsDialogue{"RecordsAfterTheDeclared", "Title\n2\n1\n5\neast A\nwest C\nwest C\n", false},
                          SameAsDialogue{"Refused", "Title\n2\n3\n1 2 3\nlake ACG\nlake AC\n", false},
                          SameAsDialogue{"TooManyRecordsForTheTest", manyRecords(1650), false}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<RunAsDialogue::ParamType>& info) {
        // GoogleTest needs names that are unique within the suite and made of letters, digits and
        // underscores, so the flag is spelled out: LakeRiverSeaWithTest and
        // LakeRiverSeaWithoutTest.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "WithTest" : "WithoutTest");
    });

// One command line with the status and output it must give. An empty `console` with `consoleStart`
// false demands that nothing is printed on standard output, while a filled `errors` also calls for
// the usage and the hint to --help.
struct UsageCase {
    const char* name;
    std::vector<std::string> words;
    int exitStatus;
    std::string console; // the whole of standard output, or (with `consoleStart`) how it starts
    bool consoleStart;
    std::string errors; // how standard error starts
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// UsageCase. Without it a failing test would show the parameter as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class CommandLineUse : public ::testing::TestWithParam<UsageCase> {};

// Nothing is read or written by any of these: the folder holds only the input afterwards.
TEST_P(CommandLineUse, PrintsWhereAndWhatItShould) {
    const UsageCase& c = GetParam();
    TempDir dir;
    std::filesystem::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    std::filesystem::create_directory(dir / "folder");
    RunResult run = testing::runCommand(c.words, dir.path);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    // GoogleTest's macros are built to stand in an if and else without braces, so the else belongs
    // to the if written here.
    if (c.consoleStart) EXPECT_EQ(run.console.rfind(c.console, 0), 0u) << run.console;
    else EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(run.errors.rfind(c.errors, 0), 0u) << run.errors;
    // The message itself is compared as a prefix above; these two pieces may stand anywhere after
    // it, since the text between them differs from command to command.
    if (!c.errors.empty()) {
        EXPECT_NE(run.errors.find("Try 'zelvora"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("Usage: zelvora"), std::string::npos) << run.errors;
    }
    EXPECT_EQ(testing::readFile(dir / "in.txt"), testing::readFile(testing::examplePath("lake-river-sea.txt")));
    // The two entries are in.txt and the folder made above. A default-constructed
    // directory_iterator is the end of the listing, which is what the braces give.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
}

// Help and version end with 0, refused command lines with 64. An expected text that runs on into
// "Usage:" also proves that no line stands between: "OptionNearNone" goes straight from the
// unexpected argument to the usage, so no suggestion was made, while "OptionBegun" has its
// suggestion in that place. --help puts up with an extra word where --version does not.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineUse,
    ::testing::Values(
        UsageCase{"Help", {"--help"}, 0, "Zelvora 1.2: ", true, ""},
        UsageCase{"ShortHelp", {"-h"}, 0, "Zelvora 1.2: ", true, ""},
        UsageCase{"RunHelp", {"run", "--help"}, 0, "Analyse INPUT and write the report to REPORT\nUsage: zelvora run",
                  true, ""},
        UsageCase{"Version", {"--version"}, 0, "zelvora 1.2\n", false, ""},
        UsageCase{"HelpWithAnExtraWord", {"--help", "extra"}, 0, "Zelvora 1.2: ", true, ""},
        UsageCase{"VersionWithAnExtraWord", {"--version", "frob"}, 64, "", false,
                  "zelvora: --version takes no other argument\nUsage: zelvora [OPTIONS] [COMMAND]\n"},
        UsageCase{"VersionBeforeACommand", {"--version", "run", "in.txt", "out.txt"}, 64, "", false,
                  "zelvora: --version takes no other argument\n"},
        UsageCase{"NoCommand", {"--quiet"}, 64, "", false, "zelvora: The following argument was not expected: --quiet\n"},
        UsageCase{"NoCommandAtAll", {"--"}, 64, "", false,
                  "zelvora: A command is required (run, import-vcf, gather), or no argument at all for the dialogue\n"},
        UsageCase{"UnknownCommand", {"rnu", "in.txt", "out.txt"}, 64, "", false,
                  "zelvora: There is no command rnu; the commands are: run, import-vcf, gather\n"},
        UsageCase{"MissingReport", {"run", "in.txt"}, 64, "", false, "zelvora: REPORT is required\n"},
        UsageCase{"ExtraArgument", {"run", "in.txt", "out.txt", "more.txt"}, 64, "", false,
                  "zelvora: The following argument was not expected: more.txt\n"},
        UsageCase{"UnknownOption", {"run", "in.txt", "out.txt", "--permutations"}, 64, "", false,
                  "zelvora: The following argument was not expected: --permutations\n"},
        // A misspelt option is named, and the option it most likely stands for: the one it
        // begins, else the one nearest to it. Without its files, `run --perm` is still its option.
        UsageCase{"OptionBegun", {"run", "in.txt", "out.txt", "--perm"}, 64, "", false,
                  "zelvora: The following argument was not expected: --perm\n"
                  "zelvora: --perm: did you mean --permutation?\nUsage: zelvora run "},
        UsageCase{"OptionBegunWithoutFiles", {"run", "--perm"}, 64, "", false,
                  "zelvora: The following argument was not expected: --perm\n"
                  "zelvora: --perm: did you mean --permutation?\nUsage: zelvora run "},
        UsageCase{"OptionMisspelt", {"run", "in.txt", "out.txt", "--site-table=t.tsv"}, 64, "", false,
                  "zelvora: The following argument was not expected: --site-table=t.tsv\n"
                  "zelvora: --site-table: did you mean --sites-table?\n"},
        UsageCase{"ImportOptionBegun", {"import-vcf", "calls.vcf", "--pop", "map.tsv", "-o", "x.txt"}, 64, "", false,
                  "zelvora: The following argument was not expected: --pop\n"
                  "zelvora: --pop: did you mean --populations?\nUsage: zelvora import-vcf "},
        UsageCase{"OptionNearNone", {"run", "--zzz"}, 64, "", false,
                  "zelvora: The following argument was not expected: --zzz\nUsage: zelvora run "},
        UsageCase{"OptionOfAnotherCommand", {"--perm"}, 64, "", false,
                  "zelvora: The following argument was not expected: --perm\nUsage: zelvora [OPTIONS]"},
        // Help and version take no value: CLI11 took the value as the flag's and went on.
        UsageCase{"VersionWithAValue", {"--version=1"}, 64, "", false,
                  "zelvora: --version takes no value\nUsage: zelvora [OPTIONS] [COMMAND]\n"},
        UsageCase{"HelpWithAValue", {"--help=0"}, 64, "", false,
                  "zelvora: --help takes no value\nUsage: zelvora [OPTIONS] [COMMAND]\n"},
        UsageCase{"ShortHelpWithAValue", {"-h=1"}, 64, "", false,
                  "zelvora: -h takes no value\nUsage: zelvora [OPTIONS] [COMMAND]\n"},
        UsageCase{"RunHelpWithAValue", {"run", "in.txt", "out.txt", "--help=1"}, 64, "", false,
                  "zelvora: --help takes no value\nUsage: zelvora run "}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// Only the first line of standard error is given here, line feed included; lines after it are left
// to the FilesNotCreated test.
struct FileCase {
    const char* name;
    std::vector<std::string> words;
    std::string firstLine;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FilesRefused : public ::testing::TestWithParam<FileCase> {};

TEST_P(FilesRefused, WithStatusOneAndTheInputUntouched) {
    const FileCase& c = GetParam();
    TempDir dir;
    std::filesystem::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    std::filesystem::create_directory(dir / "folder");
    RunResult run = testing::runCommand(c.words, dir.path);
    // These command lines are well formed and fail on their files, so the status is 1 and not the
    // 64 of a misuse.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.console, "");
    // Without a line feed, find gives npos, and adding 1 wraps it to 0. The text compared is then
    // empty and cannot equal an expected line, so the check fails as it should.
    EXPECT_EQ(run.errors.substr(0, run.errors.find('\n') + 1), c.firstLine) << run.errors;
    EXPECT_EQ(testing::readFile(dir / "in.txt"), testing::readFile(testing::examplePath("lake-river-sea.txt")));
    // With a missing input this shows that the report is not created before the input has been
    // found.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, FilesRefused,
    ::testing::Values(
        FileCase{"MissingInput", {"run", "absent.txt", "out.txt"}, "zelvora: The file absent.txt was not found\n"},
        FileCase{"FolderAsInput", {"run", "folder", "out.txt"}, "zelvora: The file folder was not found\n"},
        FileCase{"ReportIsTheInput", {"run", "in.txt", "in.txt", "--permutation"},
                 "zelvora: The file in.txt is the input file: it is left untouched\n"},
        FileCase{"ReportIsTheInputByAnotherName", {"run", "in.txt", "./folder/../in.txt"},
                 "zelvora: The file ./folder/../in.txt is the input file: it is left untouched\n"},
        FileCase{"ReportInAMissingFolder", {"run", "in.txt", "absent/out.txt"},
                 "zelvora: The file absent/out.txt could not be created\n"}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// A report or a table that cannot be created gets the system's reason on a second line, as an
// input that cannot be opened does. (The dialogue keeps its own lines: dialogue_test.cpp.)
TEST(FilesNotCreated, SayWhy) {
    TempDir dir;
    std::filesystem::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    std::filesystem::create_directory(dir / "folder");
    // The link points to its own name, so opening it can never arrive at a file and the system
    // gives up with an error about symbolic links.
    std::filesystem::create_symlink("loop", dir / "loop");
    // The second member is the whole of standard error, not just its start, so a third line would
    // fail the test. The reasons are worded as the system's C library words them.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"run", "in.txt", "absent/out.txt"},
         "zelvora: The file absent/out.txt could not be created\nzelvora: Reason: No such file or directory\n"},
        {{"run", "in.txt", "folder"}, "zelvora: The file folder could not be created\nzelvora: Reason: Is a directory\n"},
        {{"run", "in.txt", "loop"},
         "zelvora: The file loop could not be created\nzelvora: Reason: Too many levels of symbolic links\n"},
        {{"run", "in.txt", "out.txt", "--sites-table", "absent/sites.tsv"},
         "zelvora: The file absent/sites.tsv could not be created\nzelvora: Reason: No such file or directory\n"},
        {{"run", "in.txt", "out.txt", "--alleles-table", "folder"},
         "zelvora: The file folder could not be created\nzelvora: Reason: Is a directory\n"},
        {{"run", "in.txt", "out.txt", "--alleles-table", "loop"},
         "zelvora: The file loop could not be created\nzelvora: Reason: Too many levels of symbolic links\n"},
    };
    // The cases share one folder, so a file left behind by one would also upset the count in those
    // after it. words[2] is the report's name and serves only to label a failure.
    for (const auto& [words, errors] : cases) {
        RunResult run = testing::runCommand(words, dir.path);
        EXPECT_EQ(run.exitStatus, 1) << words[2];
        EXPECT_EQ(run.errors, errors);
        // The three entries are in.txt, folder and loop. In the cases where only a table cannot be
        // created, out.txt must not be there either, although the report itself could have been
        // written.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 3) << words[2];
    }
}

// --quiet silences the progress and nothing else: a warning of the reader still shows.
TEST(CommandLineQuiet, LeavesOnlyTheReadersMessages) {
    TempDir dir;
    std::filesystem::copy_file(testing::fixturePath("shuffle-lower-case.txt"), dir / "in.txt");
    RunResult run = testing::runCommand({"run", "--quiet", "in.txt", "out.txt", "--permutation"}, dir.path);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.console, "");
    // The comparison is with the whole text, so it rules out the summary line of a completed test
    // as well as any progress. The blank before the line feed is part of the message.
    EXPECT_EQ(run.errors, "zelvora: Unknown character in nuc. seq. LINE 2 POS 0 CHAR a \n");
}

} // namespace
} // namespace zelvora
