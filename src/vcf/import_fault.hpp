// How an import ends: the exit status and, when it failed, the reason in the user's words.
#pragma once

#include <string>

#include "base/exit_status.hpp"

namespace zelvora {

// The program's exit statuses (base/exit_status.hpp), by the names the importer's steps use.
inline constexpr int IMPORT_COMPLETED = EXIT_COMPLETED;
inline constexpr int IMPORT_FILE_NOT_OPENED = EXIT_FILE_NOT_OPENED; // a file could not be opened or created
inline constexpr int IMPORT_BAD_INPUT = EXIT_BAD_INPUT;             // the VCF, the map or an option cannot be used
inline constexpr int IMPORT_WRITE_FAILED = EXIT_WRITE_FAILED;       // the output could not be written in full

// An import's failure is the program's: its status and its reason.
using ImportFault = Failure;

// Sets the fault and returns false, so that a step can end with `return fail(...)`.
bool fail(ImportFault& fault, int status, std::string text);

} // namespace zelvora
