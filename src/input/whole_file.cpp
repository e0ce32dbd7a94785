#include "input/whole_file.hpp"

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

// A temporary name beside the file's own: FILE. and six characters.
std::string temporaryName(const std::string& path, std::mt19937& random) {
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = path + ".";
    for (int c = 0; c < 6; ++c) name += LETTERS[random() % (sizeof LETTERS - 1)];
    return name;
}

// Gives the unnamed file open on fd a temporary name of its own.
bool nameUnnamedFile(int fd, WholeFile& whole) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(whole.path, random);
        if (linkat(AT_FDCWD, link, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            whole.tempName = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Where the file system has no unnamed files: a file under a temporary name from the start.
int namedTemporaryFile(WholeFile& whole) {
    std::vector<char> temp(whole.path.begin(), whole.path.end());
    for (char c : std::string(".XXXXXX")) temp.push_back(c);
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());
    if (fd < 0) return -1;
    // mkstemp makes the file private; the file is an ordinary result file, readable as the
    // report is.
    const mode_t mask = umask(0);
    umask(mask);
    whole.tempName = temp.data();
    if (fchmod(fd, 0666 & ~mask) == 0) return fd;
    const int error = errno;
    close(fd);
    std::remove(whole.tempName.c_str());
    whole.tempName.clear();
    errno = error;
    return -1;
}

} // namespace

bool openWholeFile(WholeFile& whole) {
    whole.file = nullptr;
    whole.tempName.clear();
    whole.stream = false;
    struct stat info {};
    if (stat(whole.name.c_str(), &info) == 0) {
        // rename() would refuse to put a file in a folder's place, but only at the end of the run.
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return false;
        }
        // A device or a pipe (/dev/stdout, a FIFO) is a stream, never replaced: the text goes
        // straight into it, when the writer closes it as any whole file.
        if (!S_ISREG(info.st_mode)) {
            whole.stream = true;
            whole.file = std::fopen(whole.name.c_str(), "w");
            return whole.file != nullptr;
        }
    }
    // A link stays a link: the new file replaces the file it leads to, or is made where the link
    // leads to no file yet.
    if (!followLinks(whole.name, whole.path)) return false;
    std::string folder = std::filesystem::path(whole.path).parent_path().string();
    if (folder.empty()) folder = ".";
    // The mode is a new file's, the umask taken off.
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) fd = namedTemporaryFile(whole);
    if (fd < 0) return false;
    whole.file = fdopen(fd, "w");
    if (whole.file != nullptr) return true;
    const int error = errno;
    close(fd);
    discardWholeFile(whole);
    errno = error;
    return false;
}

bool closeWholeFile(WholeFile& whole, bool written) {
    if (whole.file == nullptr) return false;
    written = std::fflush(whole.file) == 0 && std::ferror(whole.file) == 0 && written;
    if (!whole.stream && whole.tempName.empty() && written) written = nameUnnamedFile(fileno(whole.file), whole);
    written = std::fclose(whole.file) == 0 && written;
    whole.file = nullptr;
    if (whole.stream) return written;
    if (written && std::rename(whole.tempName.c_str(), whole.path.c_str()) == 0) {
        whole.tempName.clear();
        return true;
    }
    discardWholeFile(whole);
    return false;
}

void discardWholeFile(WholeFile& whole) {
    if (whole.file != nullptr) std::fclose(whole.file);
    whole.file = nullptr;
    if (!whole.tempName.empty()) std::remove(whole.tempName.c_str());
    whole.tempName.clear();
}

} // namespace zelvora
