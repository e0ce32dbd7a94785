#include "run/detail/partial_files.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/exit_status.hpp"
#include "base/console.hpp"
#include "base/exit_status.hpp"
#include "base/console.hpp"
#include "vcf/vcf_import.hpp"

namespace zelvora {

namespace {

int notFound(const std::string& name, int error) {
    consoleMessage("The file %s was not found", name.c_str());
    if (error != ENOENT && error != ENOTDIR) consoleMessage("Reason: %s", std::strerror(error));
    return EXIT_FILE_NOT_OPENED;
}

PartialFileState stateOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, static_cast<long long>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec};
}

bool sameState(const PartialFileState& a, const PartialFileState& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// Opens a partial to be read: only a regular file will do, since each is read twice (its header,
// then whole); a pipe would give its bytes once and a FIFO nobody writes to would be waited on for
// ever, so it is opened without waiting and refused with the reason, as a directory is.
int openPartial(const std::string& name, std::FILE*& file, PartialFileState& state) {
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return notFound(name, errno);
    struct stat info {};
    const int statError = fstat(fd, &info) == 0 ? 0 : errno;
    if (statError != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return notFound(name, statError != 0 ? statError : EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        consoleMessage("The file %s is not a regular file: a partial is read twice (its header first), so it must be a "
                       "regular file",
                       name.c_str());
        return EXIT_BAD_INPUT;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = fdopen(fd, "r");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        return notFound(name, error);
    }
    state = stateOf(info);
    return EXIT_COMPLETED;
}

// One partial read (with headerOnly, its header and frame); the status when it cannot be, whose
// reason is on the console.
int readPartialFile(const std::string& name, Partial& partial, bool headerOnly, PartialFileState& state) {
    std::FILE* file = nullptr;
    const int status = openPartial(name, file, state);
    if (status != EXIT_COMPLETED) return status;
    PartialFault fault{};
    bool read = false;
    try {
        read = readPartial(file, partial, fault, headerOnly);
    } catch (const std::bad_alloc&) {
        fault = PartialFault{EXIT_BAD_INPUT, "what it holds needs more memory than the program could get"};
    }
    std::fclose(file);
    if (read) return EXIT_COMPLETED;
    consoleMessage("The file %s is no partial result of zelvora run --part: %s", name.c_str(), fault.text.c_str());
    return EXIT_BAD_INPUT;
}

} // namespace

int readHeaders(const std::vector<std::string>& names, std::vector<Partial>& headers,
                std::vector<PartialFileState>& states) {
    headers.assign(names.size(), Partial{});
    states.assign(names.size(), PartialFileState{});
    for (std::size_t f = 0; f < names.size(); ++f) {
        const int status = readPartialFile(names[f], headers[f], true, states[f]);
        if (status != EXIT_COMPLETED) return status;
    }
    return EXIT_COMPLETED;
}

int gatherParts(const std::vector<std::string>& names, const std::vector<Partial>& headers,
                const std::vector<PartialFileState>& states, const std::vector<int>& byPart, GatheredRun& run,
                const SharePlacement* placement) {
    for (std::size_t k = 1; k < byPart.size(); ++k) {
        const std::size_t f = static_cast<std::size_t>(byPart[k]);
        Partial partial;
        PartialFileState state;
        const int status = readPartialFile(names[f], partial, false, state);
        if (status != EXIT_COMPLETED) return status;
        // The file checked with the set, every line of its header as it was, and every count within
        // what the run was sized to: nothing else is copied in.
        const bool same = sameState(state, states[f]) && partial.headerDigest == headers[f].headerDigest;
        if (placement != nullptr && readsShare(partial)) placePart(partial, *placement);
        if (k == 1 && same) startGather(partial, run);
        if (!same || !fitsGatheredRun(partial, run)) {
            consoleMessage("The file %s changed while it was gathered", names[f].c_str());
            return EXIT_BAD_INPUT;
        }
        gatherPart(partial, run);
        const int amiss = firstSiteTestedAmiss(partial, run);
        if (amiss >= 0) {
            consoleMessage("The file %s is no partial result of zelvora run --part: line %lld: a site's count of "
                           "shuffles is -1 where its value is defined, or the other way round",
                           names[f].c_str(), partial.permutationLine + 1 + amiss);
            return EXIT_BAD_INPUT;
        }
    }
    return EXIT_COMPLETED;
}

int placeSharedParts(std::vector<Partial>& headers, const std::vector<int>& byPart, SharePlacement& placement) {
    placeShares(headers, byPart, placement);
    if (placement.nSites <= 0) {
        consoleMessage(placement.nSites == 0
                           ? "The parts of this split hold no site: no SNP of their input passed the site filters"
                           : "The parts of this split hold more sites than a run can count (%d)",
                       INT_MAX);
        return EXIT_BAD_INPUT;
    }
    const Partial& first = headers[static_cast<std::size_t>(byPart[1])];
    placement.title = titleOfEnds(TitleEnds{first.title, first.titleEnd}, contigsInTitle(placement)) + "\n";
    for (Partial& header : headers) placePart(header, placement);
    return EXIT_COMPLETED;
}

} // namespace zelvora
