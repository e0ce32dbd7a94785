#include "permutation/scratch_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zelvora {

namespace {

std::array<std::FILE*, MAX_SCRATCH_FILES> openFiles{};

// An unnamed file in `folder`: O_TMPFILE where the file system has it, else a file of a random
// name, created exclusively and removed at once. -1 when neither can be made there.
int unnamedFileIn(const char* folder) {
    int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    char name[PATH_MAX];
    if (std::snprintf(name, sizeof name, "%s/zelvora-XXXXXX", folder) >= static_cast<int>(sizeof name)) return -1;
    fd = mkstemp(name);
    if (fd >= 0) unlink(name);
    return fd;
}

// The user's TMPDIR where it is set and can hold the file; the system's default otherwise
// (tmpfile, which creates the file exclusively under a random name and unlinks it at once).
std::FILE* createScratchFile() {
    const char* folder = std::getenv("TMPDIR");
    if (folder != nullptr && folder[0] != '\0') {
        int fd = unnamedFileIn(folder);
        if (fd >= 0) {
            std::FILE* file = fdopen(fd, "w+");
            if (file != nullptr) return file;
            close(fd);
        }
    }
    return std::tmpfile();
}

} // namespace

std::FILE* openScratchFile() {
    for (std::FILE*& slot : openFiles) {
        if (slot != nullptr) continue;
        slot = createScratchFile();
        return slot;
    }
    errno = EMFILE;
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
