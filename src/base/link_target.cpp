/*
 * Follows symbolic links one hop at a time to the name they end at, and recognises names that
 * stand for an open descriptor. followLinks asks namedDescriptor before each lstat, so a link to
 * /dev/stdout stops at that name. When it returns false, errno holds the reason.
 */
#include "base/detail/link_target.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zelvora {

namespace {

// As many links as the system follows in one name before it answers ELOOP.
constexpr int MAX_LINKS = 40;

// The number that is the whole of `text`, or -1.
int wholeNumber(const std::string& text) {
    // Nine digits at most keep atoi within int; "3/x" gives -1.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(text.c_str());
}

} // namespace

int namedDescriptor(const std::string& name) {
    // Read as the system reads it: "/dev//fd/3" and "/dev/./fd/3" are "/dev/fd/3".
    std::error_code error;
    const std::string path = std::filesystem::absolute(name, error).lexically_normal().string();
    if (error) return -1;
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    const std::string self = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                      std::string("/proc/thread-self/fd/"), self}) {
        if (path.compare(0, folder.size(), folder) == 0) return wholeNumber(path.substr(folder.size()));
    }
    return -1;
}

bool followLinks(const std::string& name, std::string& target) {
    target = name;
    for (int hop = 0; hop <= MAX_LINKS; ++hop) {
        if (namedDescriptor(target) >= 0) return true;
        struct stat info {};
        // A name that does not exist also ends the walk with success, so a dangling link yields
        // its missing target.
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        if (hop == MAX_LINKS) break;
        char text[PATH_MAX];
        const ssize_t length = readlink(target.c_str(), text, sizeof text);
        if (length < 0) return false;
        // readlink cuts silently, so a full buffer counts as cut.
        if (length == static_cast<ssize_t>(sizeof text)) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string next(text, static_cast<std::size_t>(length));
        const std::size_t slash = target.rfind('/');
        // A relative link starts from its own folder: "out/a" pointing to "b" becomes "out/b".
        if (!next.empty() && next[0] != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
        target = next;
    }
    errno = ELOOP;
    return false;
}

} // namespace zelvora
