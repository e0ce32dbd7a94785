/*
 * Follows a name's symbolic links one by one, so that a link leading to no file yet still yields
 * the name it points to.
 */
#include "input/link_target.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace zelvora {

namespace {

// As many links as the system follows in one name before it answers ELOOP.
constexpr int MAX_LINKS = 40;

} // namespace

bool followLinks(const std::string& name, std::string& target) {
    target = name;
    for (int hop = 0; hop <= MAX_LINKS; ++hop) {
        struct stat info {};
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        // The last pass only looks: after 40 links followed, a 41st ends in ELOOP.
        if (hop == MAX_LINKS) break;
        char text[PATH_MAX];
        const ssize_t length = readlink(target.c_str(), text, sizeof text);
        if (length < 0) return false;
        // readlink cuts silently, so a full buffer may hold a shortened name.
        if (length == static_cast<ssize_t>(sizeof text)) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string next(text, static_cast<std::size_t>(length));
        const std::size_t slash = target.rfind('/');
        // A relative link counts from its own folder: out/a holding b.txt gives out/b.txt.
        if (!next.empty() && next[0] != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
        target = next;
    }
    errno = ELOOP;
    return false;
}

} // namespace zelvora
