#include "vcf/input_writer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/link_target.hpp"

namespace zelvora {

namespace {

// A name of our own beside the target, created with the permissions a new file gets there.
int createTemporary(const std::string& path, std::string& temporaryPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        int fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool notCreated(const std::string& path, int error, ImportFault& fault) {
    return fail(fault, IMPORT_FILE_NOT_OPENED, "the output file " + path + " could not be created: " + std::strerror(error));
}

bool writeText(std::FILE* out, const std::string& title, const std::vector<std::string>& recordPopulation,
               const ImportedSites& sites) {
    std::fprintf(out, "%s\n%zu\n%zu\n", title.c_str(), recordPopulation.size(), sites.sitePos.size());
    for (std::size_t s = 0; s < sites.sitePos.size(); ++s)
        std::fprintf(out, s + 1 < sites.sitePos.size() ? "%d " : "%d\n", sites.sitePos[s]);
    std::string genotype(sites.column.size(), '.');
    for (std::size_t i = 0; i < recordPopulation.size(); ++i) {
        for (std::size_t s = 0; s < sites.column.size(); ++s) genotype[s] = sites.column[s][i];
        std::fprintf(out, "%s %s\n", recordPopulation[i].c_str(), genotype.c_str());
    }
    return std::ferror(out) == 0;
}

// A device or a pipe (/dev/stdout, /dev/null, a FIFO) is a stream: renaming a file onto it would
// put a plain file in its place, so the text goes straight into it.
bool writeStream(const std::string& path, const std::string& title,
                 const std::vector<std::string>& recordPopulation, const ImportedSites& sites,
                 ImportFault& fault) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return notCreated(path, errno, fault);
    bool written = writeText(out, title, recordPopulation, sites) && std::fflush(out) == 0;
    int error = errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written) return true;
    return fail(fault, IMPORT_WRITE_FAILED,
                "the output file " + path + " could not be written: " + std::strerror(error));
}

} // namespace

bool writeInputFile(const std::string& path, const std::string& title,
                    const std::vector<std::string>& recordPopulation, const ImportedSites& sites,
                    ImportFault& fault) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return writeStream(path, title, recordPopulation, sites, fault);
    // A link stays a link: the input replaces the file it leads to, or creates it.
    std::string target;
    if (!followLinks(path, target)) return notCreated(path, errno, fault);
    std::string temporaryPath;
    int fd = createTemporary(target, temporaryPath);
    if (fd < 0) return notCreated(path, errno, fault);
    std::FILE* out = fdopen(fd, "w");
    if (out == nullptr) {
        int error = errno;
        close(fd);
        unlink(temporaryPath.c_str());
        return notCreated(path, error, fault);
    }
    // No fsync: the import is as durable as the reports the program writes, and syncing
    // would cost more than the rest of an indexed import.
    bool written = writeText(out, title, recordPopulation, sites) && std::fflush(out) == 0;
    int error = errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && std::rename(temporaryPath.c_str(), target.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (written) return true;
    unlink(temporaryPath.c_str());
    return fail(fault, IMPORT_WRITE_FAILED,
                "the output file " + path + " could not be written: " + std::strerror(error));
}

} // namespace zelvora
