// The command line: `zelvora COMMAND ...`, parsed by CLI11. Each command is registered by one
// function that declares its arguments into a struct of options and, when the command is the one
// given, sets the action that carries it out.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace zelvora {

// What the parsed command line asks for; it returns the exit status.
using CommandAction = std::function<int()>;

// Parses the arguments (the program's name first) and carries out the command; returns the exit
// status. Help and version go to standard output; a usage error to standard error with
// EXIT_USAGE.
int runCommandLine(int argc, const char* const* argv);

// Parses without carrying anything out: the action is left set when a command was given in full.
// Returns -1 when parsing succeeded, else the exit status of the help, version or usage error
// already printed.
int parseCommandLine(CLI::App& app, int argc, const char* const* argv);

// The program's own entry in the help: name, description, version flag and footer.
void describeProgram(CLI::App& app);

} // namespace zelvora
