// What a run will need of memory, worked out before its report is opened, against what the
// program may use: the address-space and data limits (ulimit -v, ulimit -d) beyond what it holds
// already, and the machine's memory and swap. A run that cannot fit is refused before anything is
// written, with the figure it needs; one that fits only on fewer threads runs on fewer (the
// results are the same on any number) and says so.
#pragma once

#include <cstdint>
#include <string>

namespace zelvora {

// The sizes the estimate is made from.
struct RunShape {
    int nPop = 0;
    int nSites = 0;
    int nIndividuals = 0;
    bool permutation = false;
    int nShuffles = 0;
    bool pairs = false;          // observed pair values (a pairs table, or a part's share)
    std::int64_t nWindows = 0;   // windows laid out (their layout is held already)
};

// Bytes the run needs beyond what it holds when the estimate is made: `fixed` once, `perThread`
// for each thread; `test` of the fixed part is the permutation and pairwise tests', `largest`
// names the largest single part for the refusal.
struct MemoryNeed {
    std::uint64_t fixed = 0;
    std::uint64_t test = 0;
    std::uint64_t perThread = 0;
    const char* largest = "the analysis";
    std::uint64_t largestBytes = 0;
};

MemoryNeed estimateRunMemory(const RunShape& shape);

// What the program may still take: the least of the limits' room and the machine's; `what`
// names it for the messages. `limited` is false when nothing bounds it below the machine.
struct MemoryRoom {
    std::uint64_t bytes = UINT64_MAX;
    const char* what = "";
    bool addressLimit = false; // an address-space limit applies (each thread's stack counts)
};

MemoryRoom currentMemoryRoom();

// The threads the run may use out of `asked` within `room`: `asked` when it fits, fewer when only
// they fit (at least 1), 0 when not even one thread fits.
int threadsWithinRoom(const MemoryNeed& need, const MemoryRoom& room, int asked);

// Whole megabytes, rounded up.
unsigned long long megabytesOf(std::uint64_t bytes);

// The refusal of what memory cannot hold ("WHAT needs about N MB of memory, ..."); where that
// figure is within what a limit leaves (the allocation failed on what the estimate does not
// count), the limit's room is said instead, so that the figure never reads as less than the
// limit allows.
std::string memoryNeedText(const char* what, std::uint64_t bytes);

} // namespace zelvora
