// Anonymous scratch files: created without a name anyone could predict,
// opened for update, and gone from the disk once closed.
#pragma once

#include <cstdio>

namespace zelvora {

inline constexpr int MAX_SCRATCH_FILES = 8;

// nullptr when the file cannot be created (or too many are open).
std::FILE* openScratchFile();

// Closes one scratch file, which removes it.
void closeScratchFile(std::FILE* file);

// Closes and removes every scratch file still open; returns how many there were.
int closeAllScratchFiles();

} // namespace zelvora
