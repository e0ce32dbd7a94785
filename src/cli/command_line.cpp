#include "cli/command_line.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/exit_status.hpp"
#include "cli/help_formatter.hpp"
#include "cli/option_hints.hpp"
#include "base/console.hpp"

namespace zelvora {

namespace {

// The deepest command the arguments reached, for the usage hint of an error inside it.
const CLI::App& commandReached(const CLI::App& app) {
    const CLI::App* reached = &app;
    while (!reached->get_subcommands().empty()) reached = reached->get_subcommands().front();
    return *reached;
}

std::string commandName(const CLI::App& command) {
    std::string name = command.get_name();
    for (const CLI::App* parent = command.get_parent(); parent != nullptr; parent = parent->get_parent())
        name = parent->get_name() + " " + name;
    return name;
}

// One line that says what is wrong (and a second with a hint, when there is one), then how the
// command is used and where to read more.
int reportUsageOf(const CLI::App& command, const std::string& message, const std::string& hint = "") {
    std::string name = commandName(command);
    std::fprintf(stderr, "zelvora: %s\n", message.c_str());
    if (!hint.empty()) std::fprintf(stderr, "zelvora: %s\n", hint.c_str());
    if (auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(command.get_formatter()))
        std::fprintf(stderr, "%s", formatter->make_usage(&command, name).c_str());
    std::fprintf(stderr, "Try '%s --help' for more information.\n", name.c_str());
    return EXIT_USAGE;
}

// The usage of the deepest command given, where the error is.
int reportUsageError(const CLI::App& app, const std::string& message) {
    return reportUsageOf(commandReached(app), message);
}

// The names of the commands, separated by commas, for the messages that list them.
std::string commandNames(const CLI::App& app) {
    std::string names;
    for (const CLI::App* command : app.get_subcommands(std::function<bool(const CLI::App*)>{}))
        names += (names.empty() ? "" : ", ") + command->get_name();
    return names;
}

// A first word that names no command is most likely a misspelt one: list the commands there are.
std::string noSuchCommand(const CLI::App& app, const std::string& word) {
    return "There is no command " + word + "; the commands are: " + commandNames(app);
}

// The words of the command line that may be options: those before a "--".
std::vector<std::string> optionWords(int argc, const char* const* argv) {
    std::vector<std::string> words;
    for (int a = 1; a < argc && std::string(argv[a]) != "--"; ++a) words.emplace_back(argv[a]);
    return words;
}

// A help or version flag given a value (--help=0, -h=1, --version=1): CLI11 takes the value as
// the flag's and prints the help or the version all the same, where the user may have meant
// anything. The flag's name when one is, else empty.
std::string flagGivenAValue(int argc, const char* const* argv) {
    for (const std::string& word : optionWords(argc, argv)) {
        for (const char* flag : {"--help=", "--version=", "-h="})
            if (word.rfind(flag, 0) == 0) return word.substr(0, std::strlen(flag) - 1);
    }
    return "";
}

// The long names of a command's options, with their dashes.
std::vector<std::string> longNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return names;
}

// How many letters must be added, removed or changed to make one word the other.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// The option a mistyped one most likely meant: the only one it begins, else the only one
// nearest to it, two letters off at most; empty when there is no such one.
std::string likelyOption(const std::string& word, const std::vector<std::string>& names) {
    std::string begun;
    int begins = 0;
    for (const std::string& name : names)
        if (name.rfind(word, 0) == 0) {
            begun = name;
            ++begins;
        }
    if (begins == 1) return begun;
    std::string nearest;
    std::size_t best = 3;
    bool tied = false;
    for (const std::string& name : names) {
        const std::size_t distance = editDistance(word, name);
        if (distance < best) {
            best = distance;
            nearest = name;
            tied = false;
        } else if (distance == best) {
            tied = true;
        }
    }
    return tied ? "" : nearest;
}

// The first word that looks like a long option and names none of the commands given, or empty.
// CLI11 2.1 has no suggestions of its own; it tells which options each command has.
std::string unknownOption(const CLI::App& app, int argc, const char* const* argv) {
    std::vector<std::string> known;
    for (const CLI::App* command = &commandReached(app); command != nullptr; command = command->get_parent()) {
        const std::vector<std::string> names = longNames(*command);
        known.insert(known.end(), names.begin(), names.end());
    }
    for (const std::string& word : optionWords(argc, argv)) {
        if (word.size() <= 2 || word.rfind("--", 0) != 0) continue;
        const std::string name = word.substr(0, word.find('='));
        if (std::find(known.begin(), known.end(), name) == known.end()) return name;
    }
    return "";
}

// A usage error that names an option no command has: said as CLI11 says an argument it did not
// expect, then, where one option is the likely one, which.
int reportUnknownOption(const CLI::App& app, const CLI::ParseError& error, const std::string& word,
                        const std::vector<std::string>& given) {
    const CLI::App& command = commandReached(app);
    const std::vector<std::string> names = longNames(command);
    std::string peer = optionOfPeerSpelling(word);
    // A command without that option (gather has no --region) is not pointed to it.
    if (&command != &app && std::find(names.begin(), names.end(), peer) == names.end()) peer.clear();
    const std::string meant = peer.empty() ? likelyOption(word, names) : peer;
    // CLI11 names the arguments it did not expect; a missing argument it would report instead
    // (`run --perm` lacks INPUT) is most likely no more than the option misspelt.
    std::string message = "The following argument was not expected: " + word;
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        message = error.what();
        const std::string listed = "The following arguments were not expected: ";
        std::vector<std::string> unexpected = command.remaining();
        const std::string asListed = CLI::detail::join(unexpected, " ");
        std::reverse(unexpected.begin(), unexpected.end());
        if (unexpected.size() > 1 && (message == listed + asListed || message == listed + CLI::detail::join(unexpected, " ")))
            message = listed + CLI::detail::join(inGivenOrder(unexpected, given), " ");
    }
    return reportUsageOf(command, message, meant.empty() ? "" : word + ": did you mean " + meant + "?");
}

} // namespace

void describeProgram(CLI::App& app) {
    app.name("zelvora");
    // Before any command is added: each takes its formatter from the program.
    app.formatter(std::make_shared<HelpFormatter>());
    app.description("Zelvora " ZELVORA_VERSION ": differentiation of populations from diploid nucleotide genotypes\n"
                    "(Fst and its chi-square test, Weir-Cockerham theta, permutation thresholds).\n"
                    "Started without arguments, it asks for the input and output files in a dialogue.");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", "zelvora " ZELVORA_VERSION, "Print the version and exit");
    app.footer("Exit status: 0 completed, 1 a file could not be opened or a file to write is the input,\n"
               "2 the input or an answer cannot be used, 3 the report or a table could not be written in full,\n"
               "4 the permutation test could not run, 64 the command line cannot be parsed,\n"
               "70 an unexpected failure (memory exhausted, say).\n"
               "See zelvora(1) for the input format and the report.");
    app.get_formatter()->column_width(24);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("Positionals", "Arguments");
}

void declareCommands(CLI::App& app, CommandOptions& options, CommandAction& action) {
    addRunCommand(app, options.run, action);
    addImportVcfCommand(app, options.importVcf, action);
    addGatherCommand(app, options.gather, action);
}

int parseCommandLine(CLI::App& app, int argc, const char* const* argv) {
    for (CLI::App* command : app.get_subcommands(std::function<bool(CLI::App*)>{})) command->group("Commands");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        const std::string flag = flagGivenAValue(argc, argv);
        if (!flag.empty()) return reportUsageError(app, flag + " takes no value");
        std::fputs(app.help().c_str(), stdout);
        return EXIT_COMPLETED;
    } catch (const CLI::CallForVersion& version) {
        const std::string flag = flagGivenAValue(argc, argv);
        if (!flag.empty()) return reportUsageError(app, flag + " takes no value");
        // Anything beside it would be silently ignored: a command after it, above all, not run.
        if (argc > 2) return reportUsageOf(app, "--version takes no other argument");
        std::printf("%s\n", version.what());
        return EXIT_COMPLETED;
    } catch (const CLI::ParseError& error) {
        if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') return reportUsageError(app, noSuchCommand(app, argv[1]));
        const std::string unknown = unknownOption(app, argc, argv);
        if (!unknown.empty()) return reportUnknownOption(app, error, unknown, optionWords(argc, argv));
        return reportUsageError(app, error.what());
    }
    return -1;
}

int reportUnexpectedFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        consoleMessage("Not enough memory to go on");
    } catch (const std::exception& error) {
        consoleMessage("Unexpected failure: %s", error.what());
    } catch (...) {
        consoleMessage("Unexpected failure");
    }
    std::fflush(nullptr);
    return EXIT_UNEXPECTED;
}

int runCommandLine(int argc, const char* const* argv) {
    // Any message from here on, a failure nothing foresaw included, is a "zelvora: " line.
    setConsoleMode(ConsoleMode::CommandLine);
    CLI::App app;
    describeProgram(app);
    CommandOptions options;
    CommandAction action;
    declareCommands(app, options, action);

    int status = parseCommandLine(app, argc, argv);
    if (status >= 0) return status;
    if (!action)
        return reportUsageError(app, "A command is required (" + commandNames(app) +
                                         "), or no argument at all for the dialogue");
    return action();
}

} // namespace zelvora
