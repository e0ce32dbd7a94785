#include "run/detail/memory_plan.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/genotype_codes.hpp"
#include "pairs/pair_kernel.hpp"
#include "pairs/pair_values.hpp"
#include "permutation/genotype_planes.hpp"
#include "permutation/permutation_engine.hpp"

namespace zelvora {

namespace {

// The keys the pairs' test draws for a chunk of shuffles take at most this many bytes; two
// chunks are held while one is shuffled and the next drawn.
constexpr std::uint64_t PAIR_CHUNK_BYTES = std::uint64_t{4} << 22;
// A thread's stack where no stack limit says otherwise (glibc's default on 64-bit Linux).
constexpr std::uint64_t DEFAULT_STACK_BYTES = std::uint64_t{8} << 20;
// What a thread of the first pass holds besides the run's tables: a printed block (about a
// megabyte, held twice while it grows) and the room of one site.
constexpr std::uint64_t FIRST_PASS_THREAD_BYTES = std::uint64_t{2} << 20;
// A window's observed values and, with the test, its points, p-values and columns' share.
constexpr std::uint64_t WINDOW_BYTES = 32;
constexpr std::uint64_t TESTED_WINDOW_BYTES = 160;
// What the allocator and the libraries take beyond the counted tables: a margin, so that a run
// estimated to fit does.
constexpr std::uint64_t MARGIN_BYTES = std::uint64_t{16} << 20;

void consider(MemoryNeed& need, const char* what, std::uint64_t bytes) {
    if (bytes > need.largestBytes) {
        need.largest = what;
        need.largestBytes = bytes;
    }
}

std::uint64_t pairsTableBytes(const RunShape& shape, std::uint64_t& perThread) {
    const std::uint64_t nPairs = static_cast<std::uint64_t>(shape.nPop) * (static_cast<std::uint64_t>(shape.nPop) - 1) / 2;
    // Each thread keeps every pair's values of at least one site (observePairs).
    perThread = std::max<std::uint64_t>(std::uint64_t{1} << 20, nPairs * sizeof(PairSite));
    return (nPairs + 1) * sizeof(PairValues) + nPairs * sizeof(double);
}

std::uint64_t pairsTestBytes(const RunShape& shape) {
    // Two pairs made ready at once, each at most every individual: their planes, kernels and keys.
    const std::uint64_t planes = planesBytes(shape.nIndividuals, shape.nSites, 4);
    const std::uint64_t sites = static_cast<std::uint64_t>(shape.nSites) * sizeof(PairKernelSite);
    return 2 * (planes + sites + PAIR_CHUNK_BYTES) + static_cast<std::uint64_t>(shape.nShuffles) * 16;
}

std::uint64_t threadStackBytes() {
    struct rlimit stack {};
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur > 0)
        return static_cast<std::uint64_t>(stack.rlim_cur);
    return DEFAULT_STACK_BYTES;
}

// Pages of /proc/self/statm's field `field` (0: the address space, 5: data and stack), in bytes.
std::uint64_t statmBytes(int field) {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long long values[7] = {};
    const int read = std::fscanf(statm, "%llu %llu %llu %llu %llu %llu %llu", &values[0], &values[1], &values[2],
                                 &values[3], &values[4], &values[5], &values[6]);
    std::fclose(statm);
    if (read <= field) return 0;
    return values[field] * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

void narrowTo(MemoryRoom& room, std::uint64_t limit, std::uint64_t used, const char* what) {
    const std::uint64_t left = limit > used ? limit - used : 0;
    if (left < room.bytes) {
        room.bytes = left;
        room.what = what;
    }
}

} // namespace

MemoryNeed estimateRunMemory(const RunShape& shape) {
    MemoryNeed need;
    need.perThread = threadStackBytes() + FIRST_PASS_THREAD_BYTES +
                     (static_cast<std::uint64_t>(shape.nPop) + 1) * (2 * N_ALLELES + 8) * 8;
    need.fixed = MARGIN_BYTES;
    if (shape.pairs) {
        std::uint64_t perThread = 0;
        const std::uint64_t table = pairsTableBytes(shape, perThread);
        need.fixed += table;
        need.perThread += perThread;
        consider(need, "the pairs table", table + perThread);
    }
    if (shape.nWindows > 0) {
        const std::uint64_t windows =
            static_cast<std::uint64_t>(shape.nWindows) * (shape.permutation ? TESTED_WINDOW_BYTES : WINDOW_BYTES);
        need.fixed += windows;
        consider(need, "the windows", windows);
    }
    if (shape.permutation) {
        PermutationOptions options;
        options.nShuffles = shape.nShuffles;
        const std::uint64_t test = permutationTestBytes(shape.nIndividuals, shape.nSites, options) +
                                   (shape.nWindows > 0 ? static_cast<std::uint64_t>(shape.nShuffles) * 8 : 0);
        need.test = test;
        consider(need, "the permutation test", test);
        // The pairs are shuffled after the main test, whose planes they share: the larger counts.
        if (shape.pairs) {
            const std::uint64_t pairsTest = pairsTestBytes(shape);
            consider(need, "the pairwise test", pairsTest);
            need.test = std::max(test, planesBytes(shape.nIndividuals, shape.nSites, 4) + pairsTest);
        }
        need.fixed += need.test;
    }
    return need;
}

MemoryRoom currentMemoryRoom() {
    MemoryRoom room;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        narrowTo(room, limit.rlim_cur, statmBytes(0), "the address-space limit, ulimit -v");
        room.addressLimit = true;
        // Under that limit every thread's own allocation arena (64 MB of address space each)
        // would count against it: the threads share the main one.
        mallopt(M_ARENA_MAX, 1);
    }
    if (getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        narrowTo(room, limit.rlim_cur, statmBytes(5), "the data limit, ulimit -d");
    struct sysinfo machine {};
    if (sysinfo(&machine) == 0) {
        const std::uint64_t unit = machine.mem_unit;
        const std::uint64_t total = (static_cast<std::uint64_t>(machine.totalram) + machine.totalswap) * unit;
        narrowTo(room, total, statmBytes(1), "the machine's memory and swap");
    }
    return room;
}

int threadsWithinRoom(const MemoryNeed& need, const MemoryRoom& room, int asked) {
    if (need.fixed + need.perThread > room.bytes) return 0;
    const std::uint64_t fit = (room.bytes - need.fixed) / need.perThread;
    return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(asked), fit));
}

unsigned long long megabytesOf(std::uint64_t bytes) { return (bytes + (std::uint64_t{1} << 20) - 1) >> 20; }

std::string memoryNeedText(const char* what, std::uint64_t bytes) {
    const MemoryRoom room = currentMemoryRoom();
    char text[256];
    if (bytes <= room.bytes)
        std::snprintf(text, sizeof text, "%s needs more memory than the %llu MB left within %s", what,
                      static_cast<unsigned long long>(room.bytes >> 20), room.what);
    else
        std::snprintf(text, sizeof text, "%s needs about %llu MB of memory, more than the program could get", what,
                      megabytesOf(bytes));
    return text;
}

} // namespace zelvora
