#include "cli/table_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zelvora {

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // A file that does not exist yet is the same as another only by its path.
    std::error_code firstError, secondError;
    // Absolute first: a relative name with no part that exists is otherwise left as it is.
    const std::filesystem::path firstPath =
        std::filesystem::weakly_canonical(std::filesystem::absolute(a, firstError), firstError);
    const std::filesystem::path secondPath =
        std::filesystem::weakly_canonical(std::filesystem::absolute(b, secondError), secondError);
    return !firstError && !secondError && firstPath == secondPath;
}

bool openTableFile(TableFile& table) {
    table.file = nullptr;
    table.tempName.clear();
    table.path = table.name;
    struct stat info {};
    if (stat(table.name.c_str(), &info) == 0) {
        // rename() would refuse to put a file in a directory's place, but only at the end of the run.
        if (S_ISDIR(info.st_mode)) return false;
        // A device or a pipe (/dev/stdout, a FIFO) is a stream, never replaced: the table goes
        // straight into it, at the end of a run that completed as any table does.
        if (!S_ISREG(info.st_mode)) {
            table.file = std::fopen(table.name.c_str(), "w");
            return table.file != nullptr;
        }
        // A link stays a link: the table replaces the file it leads to.
        std::error_code error;
        const std::filesystem::path target = std::filesystem::canonical(table.name, error);
        if (!error) table.path = target.string();
    }
    std::vector<char> temp(table.path.begin(), table.path.end());
    for (char c : std::string(".XXXXXX")) temp.push_back(c);
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    // mkstemp makes the file private; a table is an ordinary result file, readable as the
    // report is.
    const mode_t mask = umask(0);
    umask(mask);
    table.tempName = temp.data();
    table.file = fchmod(fd, 0666 & ~mask) == 0 ? fdopen(fd, "w") : nullptr;
    if (table.file != nullptr) return true;
    close(fd);
    std::remove(table.tempName.c_str());
    table.tempName.clear();
    return false;
}

bool closeTableFile(TableFile& table, bool written) {
    if (table.file == nullptr) return false;
    written = std::ferror(table.file) == 0 && written;
    written = std::fclose(table.file) == 0 && written;
    table.file = nullptr;
    if (table.tempName.empty()) return written; // a stream, written straight
    if (written && std::rename(table.tempName.c_str(), table.path.c_str()) == 0) {
        table.tempName.clear();
        return true;
    }
    std::remove(table.tempName.c_str());
    table.tempName.clear();
    return false;
}

void discardTableFile(TableFile& table) {
    if (table.file != nullptr) std::fclose(table.file);
    table.file = nullptr;
    if (!table.tempName.empty()) std::remove(table.tempName.c_str());
    table.tempName.clear();
}

} // namespace zelvora
