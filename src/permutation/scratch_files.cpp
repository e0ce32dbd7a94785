#include "permutation/scratch_files.hpp"

#include <array>

namespace zelvora {

namespace {
std::array<std::FILE*, MAX_SCRATCH_FILES> openFiles{};
}

std::FILE* openScratchFile() {
    for (std::FILE*& slot : openFiles) {
        if (slot != nullptr) continue;
        // tmpfile creates the file exclusively under a random name and unlinks it at once.
        slot = std::tmpfile();
        return slot;
    }
    return nullptr;
}

void closeScratchFile(std::FILE* file) {
    for (std::FILE*& slot : openFiles) {
        if (slot == file && file != nullptr) {
            std::fclose(file);
            slot = nullptr;
            return;
        }
    }
}

int closeAllScratchFiles() {
    int closed = 0;
    for (std::FILE*& slot : openFiles) {
        if (slot == nullptr) continue;
        std::fclose(slot);
        slot = nullptr;
        ++closed;
    }
    return closed;
}

} // namespace zelvora
