#include "base/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>
#include <vector>

#include "base/detail/link_target.hpp"

namespace zelvora {

bool sameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false; // no file asked for is no file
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

// The part of a temporary name before its six random characters: the file's own name, cut where
// it must be so that the whole fits in the longest name its folder takes (a name of 250 bytes
// is valid, that name and seven more bytes are not), then a dot.
std::string temporaryStem(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t room = (longest > 7 ? static_cast<std::size_t>(longest) : NAME_MAX) - 7;
    std::size_t kept = base.size() < room ? base.size() : room;
    // Never half a UTF-8 character, so that a name left behind reads as the file's own.
    while (kept > 0 && kept < base.size() && (static_cast<unsigned char>(base[kept]) & 0xC0) == 0x80) --kept;
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + base.substr(0, kept) + ".";
}

// A temporary name beside the file's own: its stem and six characters.
std::string temporaryName(const std::string& path, std::mt19937& random) {
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = temporaryStem(path);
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

// A file replaced keeps its permissions: a table kept private (0600) stays private. The
// set-user and set-group bits are not carried over to a file of results.
bool keepModeOf(const std::string& path, int fd) {
    struct stat old {};
    if (stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return true;
    return fchmod(fd, old.st_mode & 0777) == 0;
}

// Where the file system has no unnamed files: a file under a temporary name from the start.
int namedTemporaryFile(WholeFile& whole) {
    const std::string stem = temporaryStem(whole.path) + "XXXXXX";
    std::vector<char> temp(stem.begin(), stem.end());
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());
    if (fd < 0) return -1;
    // mkstemp makes the file private; the file is an ordinary result file, readable as the
    // report is, or as the file it replaces is from the start, so a private one is never
    // readable under its temporary name.
    const mode_t mask = umask(0);
    umask(mask);
    whole.tempName = temp.data();
    if (fchmod(fd, 0666 & ~mask) == 0 && keepModeOf(whole.path, fd)) return fd;
    const int error = errno;
    close(fd);
    std::remove(whole.tempName.c_str());
    whole.tempName.clear();
    errno = error;
    return -1;
}

// The open descriptor fd, to be written through a stream of its own: at the descriptor's offset,
// appending where it was opened to append. Null, with errno set, when it is not open for writing.
std::FILE* descriptorStream(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return nullptr;
    if ((flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return nullptr;
    }
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    std::FILE* stream = fdopen(copy, "w");
    if (stream != nullptr) return stream;
    const int error = errno;
    close(copy);
    errno = error;
    return nullptr;
}

// Removes what there is of a new file that failed, errno kept for the message.
bool failed(WholeFile& whole) {
    const int error = errno;
    discardWholeFile(whole);
    errno = error;
    return false;
}

} // namespace

bool openWholeFile(WholeFile& whole) {
    whole.file = nullptr;
    whole.tempName.clear();
    whole.stream = false;
    whole.shown = false;
    // A link stays a link: the new file replaces the file it leads to, or is made where the link
    // leads to no file yet.
    if (!followLinks(whole.name, whole.path)) return false;
    const int descriptor = namedDescriptor(whole.path);
    if (descriptor >= 0) {
        whole.stream = true;
        whole.file = descriptorStream(descriptor);
        return whole.file != nullptr;
    }
    struct stat info {};
    if (stat(whole.path.c_str(), &info) == 0) {
        // rename() would refuse to put a file in a folder's place, but only at the end of the run.
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return false;
        }
        // A device or a pipe (/dev/null, a FIFO) is a stream, never replaced: the text goes
        // straight into it, when the writer closes it as any whole file.
        if (!S_ISREG(info.st_mode)) {
            whole.stream = true;
            whole.file = std::fopen(whole.path.c_str(), "w");
            return whole.file != nullptr;
        }
    }
    // Chosen whole rather than assigned after: g++ 12 at -O3 takes the assignment of "." for a
    // possible overlapping copy (-Wrestrict).
    const std::filesystem::path parent = std::filesystem::path(whole.path).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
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

bool finishWholeFile(WholeFile& whole, bool written) {
    if (whole.file == nullptr) return false;
    written = std::fflush(whole.file) == 0 && std::ferror(whole.file) == 0 && written;
    if (!whole.stream && written) {
        const int fd = fileno(whole.file);
        written = keepModeOf(whole.path, fd);
        if (written && whole.tempName.empty()) written = nameUnnamedFile(fd, whole);
    }
    int error = errno;
    if (std::fclose(whole.file) != 0 && written) {
        error = errno;
        written = false;
    }
    whole.file = nullptr;
    if (written) return true;
    errno = error;
    return failed(whole);
}

bool nameWholeFile(WholeFile& whole) {
    if (whole.stream) return true;
    if (!whole.tempName.empty() && std::rename(whole.tempName.c_str(), whole.path.c_str()) == 0) {
        whole.tempName.clear();
        whole.shown = false;
        return true;
    }
    return failed(whole);
}

bool closeWholeFile(WholeFile& whole, bool written) {
    return finishWholeFile(whole, written) && nameWholeFile(whole);
}

void discardWholeFile(WholeFile& whole) {
    if (whole.file != nullptr) std::fclose(whole.file);
    whole.file = nullptr;
    if (!whole.tempName.empty()) std::remove(whole.tempName.c_str());
    whole.tempName.clear();
    whole.shown = false;
}

bool showWholeFile(WholeFile& whole, const char* suffix) {
    if (whole.file == nullptr || whole.stream) return true;
    if (std::fflush(whole.file) != 0) return false;
    const int fd = fileno(whole.file);
    // Shown while it is written, the file already has the permissions of the one it replaces.
    if (!keepModeOf(whole.path, fd)) return false;
    const std::string shownName = whole.path + suffix;
    if (!whole.tempName.empty()) {
        if (std::rename(whole.tempName.c_str(), shownName.c_str()) != 0) return false;
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        // An earlier run's unfinished file of that name is replaced (a folder of that name is not).
        if (linkat(AT_FDCWD, link, AT_FDCWD, shownName.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno != EEXIST || unlink(shownName.c_str()) != 0 ||
                linkat(AT_FDCWD, link, AT_FDCWD, shownName.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return false;
        }
    }
    whole.tempName = shownName;
    whole.shown = true;
    return true;
}

void leaveWholeFile(WholeFile& whole) {
    if (whole.file != nullptr) std::fclose(whole.file);
    whole.file = nullptr;
    if (!whole.shown && !whole.tempName.empty()) std::remove(whole.tempName.c_str());
    whole.tempName.clear();
    whole.shown = false;
}

} // namespace zelvora
