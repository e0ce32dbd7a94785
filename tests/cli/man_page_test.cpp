// The man page keeps in step with the command line: every command and option that the help lists
// (the parser's own declarations) is documented in it.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

// roff writes a hyphen-minus in an option or a command's name as "\-".
std::string asRoff(const std::string& word) { return std::regex_replace(word, std::regex("-"), "\\-"); }

std::string help(const std::vector<std::string>& words) {
    testing::TempDir dir;
    testing::RunResult run = testing::runCommand(words, dir.path);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    return run.console;
}

std::vector<std::string> commandsListed(const std::string& text) {
    std::vector<std::string> commands;
    std::istringstream lines(text);
    bool inList = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Commands:") inList = true;
        else if (line.empty()) inList = false;
        else if (inList) commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return commands;
}

std::set<std::string> optionsListed(const std::string& text) {
    std::set<std::string> options;
    const std::regex option(R"((^|[ ,])(--?[a-zA-Z][a-zA-Z-]*))");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) != 0) continue; // the option lines of the help, not its prose
        for (std::sregex_iterator m(line.begin(), line.end(), option), end; m != end; ++m) options.insert((*m)[2]);
    }
    return options;
}

TEST(ManPage, DocumentsEveryCommandAndOptionOfTheHelp) {
    const std::string page = testing::readFile(ZELVORA_MAN_PAGE);
    ASSERT_FALSE(page.empty());
    const std::string top = help({"--help"});
    std::vector<std::string> commands = commandsListed(top);
    EXPECT_FALSE(commands.empty()) << top;
    std::set<std::string> options = optionsListed(top);
    for (const std::string& command : commands) {
        EXPECT_NE(page.find(".B zelvora " + asRoff(command)), std::string::npos) << "command " << command;
        for (const std::string& option : optionsListed(help({command, "--help"}))) options.insert(option);
    }
    EXPECT_GE(options.size(), 4u);
    for (const std::string& option : options) EXPECT_NE(page.find(asRoff(option)), std::string::npos) << option;
}

} // namespace
} // namespace zelvora
