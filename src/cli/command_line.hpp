// The command line: `zelvora COMMAND ...`, parsed by CLI11. Each command is declared by one
// function (addRunCommand, ...) that adds its arguments to the parser, each bound to a member of
// the command's options record, and sets the action that carries it out when it is the one given.
#pragma once

#include <exception>

#include "cli/command_action.hpp"
#include "cli/gather_command.hpp"
#include "cli/import_vcf_command.hpp"
#include "cli/run_command.hpp"

namespace zelvora {

// The options of every command, filled by the parser. A new command is one member here and one
// line in declareCommands; a new option of a command is one member of its record and one
// declaration in its add...Command function.
struct CommandOptions {
    RunOptions run;
    VcfImportOptions importVcf;
    GatherOptions gather;
};

// Parses the arguments (the program's name first) and carries out the command; returns the exit
// status. Help and version go to standard output; a usage error to standard error with
// EXIT_USAGE. --help prints the help of the command it is given to whatever else is given, and
// runs nothing; --version takes no other argument.
int runCommandLine(int argc, const char* const* argv);

// What main says of an exception that reached it, a failure none of the program's own messages
// foresaw (memory exhausted, a system call that failed where none was expected): one line, and
// EXIT_UNEXPECTED, in place of an abort.
int reportUnexpectedFailure(std::exception_ptr failure);

// The program's own entry in the help: name, description, version flag and footer.
void describeProgram(CLI::App& app);

// Declares every command into `app`, bound to `options`; the one given sets `action`.
void declareCommands(CLI::App& app, CommandOptions& options, CommandAction& action);

// Parses without carrying anything out: the action is left set when a command was given in full.
// Returns -1 when parsing succeeded, else the exit status of the help, version or usage error
// already printed.
int parseCommandLine(CLI::App& app, int argc, const char* const* argv);

} // namespace zelvora
