// The command line's parser on its own: which arguments give which options, and which are
// usage errors. What the program then prints and writes is tested through the real binary.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "base/exit_status.hpp"

namespace zelvora {
namespace {

// What one parse leaves behind. Of the action only its being set is kept, because the action
// itself is a local of parse and ends with it.
struct Parsed {
    int status;
    bool actionSet;
    CommandOptions options;
};

// Takes the words by value, since the program's name has to go in front of them and the case's own
// list is const. Every call builds a new CLI::App, so no option given in one case is still set in
// the next.
Parsed parse(std::vector<std::string> words) {
    words.insert(words.begin(), "zelvora");
    std::vector<const char*> argv;
    // The pointers refer to the strings' own buffers, so words must not change after this loop: an
    // insertion could move the strings and leave argv dangling. That is why the program's name is
    // inserted first.
    for (const std::string& word : words) argv.push_back(word.c_str());
    CLI::App app;
    describeProgram(app);
    CommandAction action;
    Parsed parsed{};
    // The options are handed over before the parse and read after it, so parsed has to exist by
    // now and stay in place until parseCommandLine returns.
    declareCommands(app, parsed.options, action);
    // The count includes the program's name: {"run", "a"} arrives as 3 arguments. No null pointer
    // ends argv, so the count alone bounds it.
    parsed.status = parseCommandLine(app, static_cast<int>(argv.size()), argv.data());
    parsed.actionSet = static_cast<bool>(action);
    return parsed;
}

// The name becomes part of the test's name, so it must be unique in the list and made of letters
// and digits, without blanks.
struct RunCase {
    const char* name;
    std::vector<std::string> words;
    std::string input;
    std::string report;
    bool permutation;
    bool quiet;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunArguments : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunArguments, GiveTheOptions) {
    const RunCase& c = GetParam();
    Parsed parsed = parse(c.words);
    // A status of -1 means that the parse gives no exit status of its own. It does not promise an
    // action: "--" alone gives -1 too, so both are checked.
    EXPECT_EQ(parsed.status, -1);
    EXPECT_TRUE(parsed.actionSet);
    EXPECT_EQ(parsed.options.run.inputName, c.input);
    EXPECT_EQ(parsed.options.run.reportName, c.report);
    EXPECT_EQ(parsed.options.run.permutation, c.permutation);
    EXPECT_EQ(parsed.options.run.quiet, c.quiet);
}

// Names fill input and report in the order they come, wherever options stand: "a --quiet b" still
// gives a and b. After "--" a leading dash no longer makes an option, so "-in" is the input. Empty
// names pass the parser with status -1.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, RunArguments,
    ::testing::Values(RunCase{"Plain", {"run", "in.txt", "out.txt"}, "in.txt", "out.txt", false, false},
                      RunCase{"OptionsFirst", {"run", "--permutation", "-q", "a", "b"}, "a", "b", true, true},
                      RunCase{"OptionsBetween", {"run", "a", "--quiet", "b"}, "a", "b", false, true},
                      RunCase{"PermutationTwice", {"run", "a", "b", "--permutation", "--permutation"}, "a", "b", true,
                              false},
                      RunCase{"BlanksInNames", {"run", "five lakes.txt", "my report"}, "five lakes.txt", "my report",
                              false, false},
                      RunCase{"DashedNamesAfterDoubleDash", {"run", "--permutation", "--", "-in", "--out"}, "-in",
                              "--out", true, false},
                      RunCase{"EmptyNamesAreNamesTheRunRefuses", {"run", "", ""}, "", "", false, false}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    std::vector<std::string> words;
    int status;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class EndingArguments : public ::testing::TestWithParam<ErrorCase> {};

// Covers each command line that leaves no action to run, whether it ends well (help, version), in
// a usage error, or with -1.
TEST_P(EndingArguments, EndTheProgramWithoutAnAction) {
    const ErrorCase& c = GetParam();
    Parsed parsed = parse(c.words);
    EXPECT_EQ(parsed.status, c.status);
    EXPECT_FALSE(parsed.actionSet);
}

// Help wins over an extra word and an unknown option, while --version has to stand alone: a second
// word, a second --version or even --help beside it gives EXIT_USAGE. "OnlyDoubleDash" expects -1
// with no action, so a caller must test the action as well as the status. Options are not
// completed from a prefix: "--perm" is an error.
INSTANTIATE_TEST_SUITE_P(CommandLine, EndingArguments,
                         ::testing::Values(ErrorCase{"Help", {"--help"}, EXIT_COMPLETED},
                                           ErrorCase{"ShortHelp", {"-h"}, EXIT_COMPLETED},
                                           ErrorCase{"RunHelp", {"run", "--help"}, EXIT_COMPLETED},
                                           ErrorCase{"RunHelpAfterArguments", {"run", "a", "b", "-h"}, EXIT_COMPLETED},
                                           ErrorCase{"HelpBeforeAnExtraWord", {"--help", "extra"}, EXIT_COMPLETED},
                                           ErrorCase{"HelpAfterAnUnknownOption", {"run", "--bogus", "--help"},
                                                     EXIT_COMPLETED},
                                           ErrorCase{"Version", {"--version"}, EXIT_COMPLETED},
                                           ErrorCase{"VersionWithAnExtraWord", {"--version", "frob"}, EXIT_USAGE},
                                           ErrorCase{"VersionAfterAWord", {"frob", "--version"}, EXIT_USAGE},
                                           ErrorCase{"VersionBeforeACommand", {"--version", "run", "a", "b"},
                                                     EXIT_USAGE},
                                           ErrorCase{"VersionTwice", {"--version", "--version"}, EXIT_USAGE},
                                           ErrorCase{"VersionWithHelp", {"--help", "--version"}, EXIT_USAGE},
                                           ErrorCase{"UnknownCommand", {"rnu", "a", "b"}, EXIT_USAGE},
                                           ErrorCase{"OnlyDoubleDash", {"--"}, -1},
                                           ErrorCase{"OptionWithoutCommand", {"--permutation"}, EXIT_USAGE},
                                           ErrorCase{"NoReport", {"run", "a"}, EXIT_USAGE},
                                           ErrorCase{"NoInput", {"run"}, EXIT_USAGE},
                                           ErrorCase{"ExtraArgument", {"run", "a", "b", "c"}, EXIT_USAGE},
                                           ErrorCase{"UnknownOption", {"run", "a", "b", "--permute"}, EXIT_USAGE},
                                           ErrorCase{"AbbreviatedOption", {"run", "a", "b", "--perm"}, EXIT_USAGE},
                                           ErrorCase{"VersionAfterCommand", {"run", "a", "b", "--version"},
                                                     EXIT_USAGE}),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zelvora
