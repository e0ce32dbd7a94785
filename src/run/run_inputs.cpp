// The steps of a run before its report is opened: what it reads (the BED file of windows, the
// input, the distances), the windows laid over the sites, and the memory the rest will need.
// Each refuses what it cannot use without touching any file the run writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/console.hpp"
#include "base/input_reader.hpp"
#include "run/detail/memory_plan.hpp"
#include "run/detail/run_state.hpp"
#include "run/detail/vcf_run.hpp"

namespace zelvora {

std::uint64_t analysisBytes(const Run& run, int nPop, int nSites, int nIndividuals) {
    // The run's data (the genotypes, a byte per individual and site, and what is kept per site),
    // the records the reader gathers before it turns them (up to 64), and per thread the room of
    // one site and one block of the report's text: about a megabyte (printedBlockSites), held
    // twice while it grows.
    const std::uint64_t threads = static_cast<std::uint64_t>(runThreads(run));
    const std::uint64_t perThread = (static_cast<std::uint64_t>(nPop) + 1) * (2 * N_ALLELES + 8) * 8 + (2u << 20);
    const std::uint64_t gathered =
        std::min<std::uint64_t>(std::uint64_t{64} << 20, 64 * static_cast<std::uint64_t>(nSites));
    return runDataBytes(nPop, nSites, nIndividuals) + gathered + threads * perThread;
}

// A file's name: the dialogue's answer to its prompt, or the command line's argument, refused
// past the same length as an answer.
Failure askFileName(Run& run, const char* which, const std::string& argument, char* name) {
    if (!atCommandLine(run.plan))
        return run.frontEnd->askFileName(which, name, FILE_NAME_MAX) ? Failure{} : Failure{EXIT_BAD_INPUT, {}};
    if (argument.size() > static_cast<std::size_t>(FILE_NAME_MAX))
        return failureOf(EXIT_BAD_INPUT, "The %s file name is not usable (longer than %d characters)", which,
                         FILE_NAME_MAX);
    argument.copy(name, argument.size());
    name[argument.size()] = '\0';
    return {};
}

namespace {

// The specified line, and for a file that exists but cannot be read the system's reason.
Failure inputNotFound(const Run& run, int error) {
    Failure failure = failureOf(EXIT_FILE_NOT_OPENED, "The file %s was not found", run.inName);
    if (error != ENOENT && error != ENOTDIR) failure.systemReason = std::strerror(error);
    return failure;
}

// A VCF or PLINK input is read here, through the importer's reader, and its sites held.
Failure checkHeldInput(Run& run) {
    run.vcf = std::make_unique<VcfRunSites>();
    // A part reads only its share where it can.
    const bool plinkBed = run.plan.source == RunSource::Plink;
    const PartShare* share = nullptr;
    if (isPart(run.plan)) {
        const int planned = planPartShare(run.options, plinkBed, run.windows.regions, run.part.share);
        if (planned != EXIT_COMPLETED) return {planned};
        share = &run.part.share;
    }
    const Failure read = plinkBed ? readBedInput(run.options, *run.vcf, share)
                                  : readVcfInput(run.options, *run.frontEnd, *run.vcf, share);
    if (failed(read)) return read;
    if (run.part.share.share) findOwnSites(run.part.share, *run.vcf);
    run.windows.sharesSites = run.part.share.share;
    try {
        return holdVcfSites(run.options, *run.vcf, run.data);
    } catch (const std::bad_alloc&) {
        resetRunData(run.data);
        return {EXIT_BAD_INPUT,
                memoryNeedText("The analysis of this input",
                               analysisBytes(run, static_cast<int>(run.vcf->calls.map.populationNames.size()),
                                             static_cast<int>(run.vcf->sites.nSites()),
                                             static_cast<int>(run.vcf->sites.nSamples)))};
    }
}

} // namespace

// The input is read more than once (checked, analysed, reread by the permutation test), so only
// a regular file will do: a pipe or a device would be read once, or never end (/dev/zero).
// It is opened without waiting, so that a pipe nobody writes to is refused, not waited for.
// Its kind decides the plan's source.
Failure openInputFile(Run& run) {
    const Failure named = askFileName(run, "input", run.options.inputName, run.inName);
    if (failed(named)) return named;
    const int fd = open(run.inName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return inputNotFound(run, errno);
    struct stat info {};
    const int statError = fstat(fd, &info) == 0 ? 0 : errno;
    const bool directory = statError == 0 && S_ISDIR(info.st_mode);
    if (statError != 0 || directory) {
        close(fd);
        return inputNotFound(run, directory ? EISDIR : statError);
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return failureOf(
            EXIT_BAD_INPUT,
            "The file %s is not a regular file: the input is read more than once, so it must be a regular file",
            run.inName);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    run.inFile = fdopen(fd, "r");
    if (run.inFile == nullptr) {
        const int error = errno;
        close(fd);
        return inputNotFound(run, error);
    }
    announceOpened(run.inName);
    run.plan.source = sourceOfInput(run.plan, run.inName);
    return {};
}

Failure checkInput(Run& run) {
    if (heldSites(run.plan)) return checkHeldInput(run);
    if (vcfOptionsGiven(run.options))
        return failureOf(
            EXIT_USAGE,
            "The file %s is no VCF: --populations, --region, --targets and the site filters are for a VCF input",
            run.inName);
    InputFault fault{};
    int nPop = 0;
    if (!checkInputFile(run.inFile, run.data.sites, fault, nPop, &run.populationNames))
        return {EXIT_BAD_INPUT, fault.text};
    if (isPart(run.plan))
        consoleMessage("part %d of %d read the whole input file %s: %d site%s (a part reads only its share of an "
                       "indexed VCF or BCF, or of a PLINK 1 binary set)",
                       run.options.part, run.options.nParts, run.inName, run.data.sites.nSites,
                       run.data.sites.nSites == 1 ? "" : "s");
    // The data's tables are made here, before the report is opened: an input too large for
    // memory is refused without touching it.
    const int nSites = run.data.sites.nSites;
    const int nLines = run.data.sites.nLines;
    try {
        sizeRunData(run.data, nPop, nSites);
        sizeSiteGenotypes(run.data.genotypes, nLines, nSites);
    } catch (const std::bad_alloc&) {
        resetRunData(run.data);
        return {EXIT_BAD_INPUT, memoryNeedText("The analysis of this input", analysisBytes(run, nPop, nSites, nLines))};
    }
    return {};
}

// A BED file of windows is read before the input: a fault of its own is told before any other.
Failure readRegions(Run& run) { return readRunRegions(run.windows, run.options.regionsPath); }

// So is a fit-sites or distances file that cannot be opened.
Failure openNamedFiles(Run& run) {
    const Failure fitSites = checkFitSitesFile(run.options.outliers);
    return failed(fitSites) ? fitSites : checkDistancesFile(run.options.distancesPath);
}

// The windows asked for, laid out over the sites before the report is opened: sites out of
// position order are refused without touching it.
Failure placeWindows(Run& run) {
    // What was left before the layout, for the message where it does not fit.
    const MemoryRoom room = currentMemoryRoom();
    try {
        return layOutRunWindows(run.windows, windowRequestOf(run.options), run.data.sites);
    } catch (const std::bad_alloc&) {
        return failureOf(EXIT_BAD_INPUT, "The windows of this input need more memory than the %llu MB left within %s",
                         static_cast<unsigned long long>(room.bytes >> 20), room.what);
    }
}

// The distances asked for, read and matched to the populations before the report is opened: a
// faulty file is refused without touching it.
Failure readDistances(Run& run) {
    if (run.options.distancesPath.empty()) return {};
    run.ibd.path = run.options.distancesPath;
    run.ibd.logDistance = run.options.ibdLog;
    if (heldSites(run.plan)) {
        run.populationNames.clear();
        for (int p = 1; p <= run.data.populations.nPop; ++p)
            run.populationNames.push_back(run.data.populations.popName[p].data());
    }
    return readRunDistances(run.ibd, run.populationNames);
}

namespace {

// The sizes of the run as the command line asks for it, once the input is checked.
RunShape shapeOfRun(const Run& run) {
    const RunOptions& given = run.options;
    RunShape shape;
    shape.nPop = heldSites(run.plan) ? static_cast<int>(run.vcf->calls.map.populationNames.size())
                                     : static_cast<int>(run.data.populations.sampleSize.size()) - 1;
    shape.nSites = run.data.sites.nSites;
    shape.nIndividuals = run.data.sites.nLines;
    shape.permutation = given.permutation;
    shape.nShuffles = run.settings.shuffles;
    shape.pairs = !given.pairsTableName.empty() || (isPart(run.plan) && given.pairs);
    shape.nWindows = run.windows.layout.nWindows;
    return shape;
}

} // namespace

// What the run will need of memory, against what the program may use, before the report is
// opened: a run that cannot fit is refused with its figure and leaves every file as it was; one
// that fits on fewer threads than asked runs on those, and says so. The dialogue runs as it
// always has, on every CPU.
Failure planMemory(Run& run) {
    if (!atCommandLine(run.plan)) return {};
    const MemoryNeed need = estimateRunMemory(shapeOfRun(run));
    const MemoryRoom room = currentMemoryRoom();
    const int asked = runThreads(run);
    const int allowed = threadsWithinRoom(need, room, asked);
    if (allowed == asked) return {};
    if (allowed > 0) {
        consoleMessage("%d threads would need about %llu MB of memory, more than the %llu MB left within %s: the run "
                       "goes on with %d thread%s",
                       asked, megabytesOf(need.fixed + need.perThread * static_cast<std::uint64_t>(asked)),
                       static_cast<unsigned long long>(room.bytes >> 20), room.what, allowed, allowed == 1 ? "" : "s");
        run.settings.threads = allowed;
        return {};
    }
    // What does not fit is the test when the rest would.
    const bool testAlone = need.test > 0 && need.fixed - need.test + need.perThread <= room.bytes;
    return failureOf(testAlone ? EXIT_TEST_FAILED : EXIT_BAD_INPUT,
                     "This run needs about %llu MB of memory (%s about %llu MB), more than the %llu MB left within %s",
                     megabytesOf(need.fixed + need.perThread), need.largest, megabytesOf(need.largestBytes),
                     static_cast<unsigned long long>(room.bytes >> 20), room.what);
}

} // namespace zelvora
