// How an import ends: the exit status and, when it failed, the reason in the user's words.
#pragma once

#include <string>

namespace zelvora {

// The program's exit statuses, with the same meanings as for a run.
inline constexpr int IMPORT_COMPLETED = 0;
inline constexpr int IMPORT_FILE_NOT_OPENED = 1; // a file could not be opened or created
inline constexpr int IMPORT_BAD_INPUT = 2;       // the VCF, the map or an option cannot be used
inline constexpr int IMPORT_WRITE_FAILED = 3;    // the output could not be written in full

struct ImportFault {
    int status = IMPORT_COMPLETED;
    std::string text; // without the program's prefix
};

// Sets the fault and returns false, so that a step can end with `return fail(...)`.
bool fail(ImportFault& fault, int status, std::string text);

} // namespace zelvora
