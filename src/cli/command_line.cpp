#include "cli/command_line.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "cli/exit_status.hpp"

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

// One line that says what is wrong, then how the command is used and where to read more.
int reportUsageOf(const CLI::App& command, const std::string& message) {
    std::string name = commandName(command);
    std::fprintf(stderr, "zelvora: %s\n", message.c_str());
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

} // namespace

void describeProgram(CLI::App& app) {
    app.name("zelvora");
    app.description("Zelvora " ZELVORA_VERSION ": differentiation of populations from diploid nucleotide genotypes\n"
                    "(Fst and its chi-square test, Weir-Cockerham theta, permutation thresholds).\n"
                    "Started without arguments, it asks for the input and output files in a dialogue.");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", "zelvora " ZELVORA_VERSION, "Print the version and exit");
    app.footer("Exit status: 0 completed, 1 a file could not be opened or a file to write is the input,\n"
               "2 the input or an answer cannot be used, 3 the report or a table could not be written in full,\n"
               "4 the permutation test could not run, 64 the command line cannot be parsed.\n"
               "See zelvora(1) for the input format and the report.");
    app.get_formatter()->column_width(24);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.get_formatter()->label("Positionals", "Arguments");
}

void declareCommands(CLI::App& app, CommandOptions& options, CommandAction& action) {
    addRunCommand(app, options.run, action);
    addImportVcfCommand(app, options.importVcf, action);
}

int parseCommandLine(CLI::App& app, int argc, const char* const* argv) {
    for (CLI::App* command : app.get_subcommands(std::function<bool(CLI::App*)>{})) command->group("Commands");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return EXIT_COMPLETED;
    } catch (const CLI::CallForVersion& version) {
        // Anything beside it would be silently ignored: a command after it, above all, not run.
        if (argc > 2) return reportUsageOf(app, "--version takes no other argument");
        std::printf("%s\n", version.what());
        return EXIT_COMPLETED;
    } catch (const CLI::ParseError& error) {
        if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') return reportUsageError(app, noSuchCommand(app, argv[1]));
        return reportUsageError(app, error.what());
    }
    return -1;
}

int runCommandLine(int argc, const char* const* argv) {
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
