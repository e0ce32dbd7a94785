#include "cli/table_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "input/link_target.hpp"

namespace zelvora {

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // A file that does not exist yet is the same as another only by its path.
    // A link that leads to no file yet is the name it leads to.
    std::string firstTarget, secondTarget;
    if (!followLinks(a, firstTarget) || !followLinks(b, secondTarget)) return false;
    std::error_code firstError, secondError;
    // Absolute first: a relative name with no part that exists is otherwise left as it is.
    const std::filesystem::path firstPath =
        std::filesystem::weakly_canonical(std::filesystem::absolute(firstTarget, firstError), firstError);
    const std::filesystem::path secondPath =
        std::filesystem::weakly_canonical(std::filesystem::absolute(secondTarget, secondError), secondError);
    return !firstError && !secondError && firstPath == secondPath;
}

namespace {

// A temporary name beside the table's own: FILE. and six characters.
std::string temporaryName(const std::string& path, std::mt19937& random) {
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = path + ".";
    for (int c = 0; c < 6; ++c) name += LETTERS[random() % (sizeof LETTERS - 1)];
    return name;
}

// Gives the unnamed file open on fd a temporary name of its own.
bool nameUnnamedFile(int fd, TableFile& table) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(table.path, random);
        if (linkat(AT_FDCWD, link, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            table.tempName = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Where the file system has no unnamed files: a file under a temporary name from the start.
int namedTemporaryFile(TableFile& table) {
    std::vector<char> temp(table.path.begin(), table.path.end());
    for (char c : std::string(".XXXXXX")) temp.push_back(c);
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());
    if (fd < 0) return -1;
    // mkstemp makes the file private; a table is an ordinary result file, readable as the
    // report is.
    const mode_t mask = umask(0);
    umask(mask);
    table.tempName = temp.data();
    if (fchmod(fd, 0666 & ~mask) == 0) return fd;
    const int error = errno;
    close(fd);
    std::remove(table.tempName.c_str());
    table.tempName.clear();
    errno = error;
    return -1;
}

} // namespace

bool openTableFile(TableFile& table) {
    table.file = nullptr;
    table.tempName.clear();
    table.stream = false;
    struct stat info {};
    if (stat(table.name.c_str(), &info) == 0) {
        // rename() would refuse to put a file in a folder's place, but only at the end of the run.
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return false;
        }
        // A device or a pipe (/dev/stdout, a FIFO) is a stream, never replaced: the table goes
        // straight into it, at the end of a run that completed as any table does.
        if (!S_ISREG(info.st_mode)) {
            table.stream = true;
            table.file = std::fopen(table.name.c_str(), "w");
            return table.file != nullptr;
        }
    }
    // A link stays a link: the table replaces the file it leads to, or creates it where the link
    // leads to no file yet.
    if (!followLinks(table.name, table.path)) return false;
    std::string folder = std::filesystem::path(table.path).parent_path().string();
    if (folder.empty()) folder = ".";
    // The mode is a new file's, the umask taken off.
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) fd = namedTemporaryFile(table);
    if (fd < 0) return false;
    table.file = fdopen(fd, "w");
    if (table.file != nullptr) return true;
    const int error = errno;
    close(fd);
    discardTableFile(table);
    errno = error;
    return false;
}

bool closeTableFile(TableFile& table, bool written) {
    if (table.file == nullptr) return false;
    written = std::fflush(table.file) == 0 && std::ferror(table.file) == 0 && written;
    if (!table.stream && table.tempName.empty() && written) written = nameUnnamedFile(fileno(table.file), table);
    written = std::fclose(table.file) == 0 && written;
    table.file = nullptr;
    if (table.stream) return written;
    if (written && std::rename(table.tempName.c_str(), table.path.c_str()) == 0) {
        table.tempName.clear();
        return true;
    }
    discardTableFile(table);
    return false;
}

void discardTableFile(TableFile& table) {
    if (table.file != nullptr) std::fclose(table.file);
    table.file = nullptr;
    if (!table.tempName.empty()) std::remove(table.tempName.c_str());
    table.tempName.clear();
}

} // namespace zelvora
