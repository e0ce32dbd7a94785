// The sites of a run shared out over threads in blocks: each site is worked out on its own, so any
// thread may take any block; what is printed is put together block by block and written in site
// order, so the text is the same for every number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace zelvora {

// Sites a thread takes at a time: enough that handing them out costs nothing, few enough that the
// last blocks spread over the threads.
inline constexpr int SITE_BLOCK = 512;

// Runs body(t) for t = 0..threads - 1, t = 0 on this thread and each other on a thread of its own,
// and waits for all. A thread the system will not start has its body run here instead, after
// this thread's own; an exception a body throws (no memory) is thrown here once all are done.
template <typename Body>
void runOnThreads(int threads, Body body) {
    std::vector<std::exception_ptr> thrown(static_cast<std::size_t>(std::max(threads, 1)));
    auto guarded = [&](int t) {
        try {
            body(t);
        } catch (...) {
            thrown[static_cast<std::size_t>(t)] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    int started = 1;
    for (; started < threads; ++started) {
        try {
            helpers.emplace_back(guarded, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    guarded(0);
    for (int t = started; t < threads; ++t) guarded(t);
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& error : thrown)
        if (error) std::rethrow_exception(error);
}

// Runs work(t, first, last) for blocks of sites 1..nSites on `threads` threads (t = 0 this one),
// each block once, in no set order.
template <typename Work>
void forEachSiteBlock(int threads, int nSites, Work work) {
    const int nBlocks = (nSites + SITE_BLOCK - 1) / SITE_BLOCK;
    threads = std::max(1, std::min(threads, nBlocks));
    std::atomic<int> next{0};
    runOnThreads(threads, [&](int t) {
        for (int b = next.fetch_add(1); b < nBlocks; b = next.fetch_add(1))
            work(t, b * SITE_BLOCK + 1, std::min(nSites, (b + 1) * SITE_BLOCK));
    });
}

// A block's text, printed with the same calls as to a file and written out in its turn.
struct TextBlock {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* file = nullptr;
};

// Opens the block's file for printing (false when no memory is to be had for it).
bool openTextBlock(TextBlock& block);

// Writes what was printed to `out` and empties the block, keeping its room; false when the block
// could not hold all of it (no memory).
bool writeTextBlock(TextBlock& block, std::FILE* out);

// Closes the block and lets its text go.
void closeTextBlock(TextBlock& block);

// Prints the sites 1..nSites to `out` in site order: print(t, first, last, file) prints sites
// first..last to `file`. With one thread straight to `out`; with more, each thread prints a block
// of `blockSites` sites into memory and the blocks are written in order, a round of one block per
// thread at a time, so that at most `threads` blocks of text are held. False when a block could
// not be held.
template <typename Print>
bool printSitesInOrder(int threads, int nSites, int blockSites, std::FILE* out, Print print) {
    blockSites = std::max(1, blockSites);
    const int nBlocks = (nSites + blockSites - 1) / blockSites;
    threads = std::max(1, std::min(threads, nBlocks));
    if (threads == 1) {
        if (nSites > 0) print(0, 1, nSites, out);
        return true;
    }
    std::vector<TextBlock> blocks(static_cast<std::size_t>(threads));
    bool written = true;
    for (TextBlock& block : blocks) written = openTextBlock(block) && written;
    try {
        for (int round = 0; written && round < nBlocks; round += threads) {
            runOnThreads(threads, [&](int t) {
                const int b = round + t;
                if (b >= nBlocks) return;
                print(t, b * blockSites + 1, std::min(nSites, (b + 1) * blockSites),
                      blocks[static_cast<std::size_t>(t)].file);
            });
            for (int t = 0; t < threads && round + t < nBlocks; ++t)
                written = writeTextBlock(blocks[static_cast<std::size_t>(t)], out) && written;
        }
    } catch (...) {
        for (TextBlock& block : blocks) closeTextBlock(block);
        throw;
    }
    for (TextBlock& block : blocks) closeTextBlock(block);
    return written;
}

// Sites per printed block whose text takes about `bytesPerSite`: blocks of about a megabyte, so
// that the threads' blocks together stay small beside the run's tables, however many
// populations a site's lines have.
inline int printedBlockSites(std::size_t bytesPerSite) {
    constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;
    const std::size_t sites = BLOCK_BYTES / std::max<std::size_t>(bytesPerSite, 1);
    return static_cast<int>(std::clamp<std::size_t>(sites, 8, SITE_BLOCK));
}

} // namespace zelvora
