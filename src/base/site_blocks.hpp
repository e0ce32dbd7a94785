// The sites of a run shared out over threads in blocks: each site is worked out on its own, so any
// thread may take any block; what is printed is put together block by block and written in site
// order, so the text is the same for every number of threads.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/parallel_for.hpp"

namespace zelvora {

// Sites a thread takes at a time: enough that handing them out costs nothing, few enough that the
// last blocks spread over the threads.
inline constexpr int SITE_BLOCK = 512;

// Runs work(t, first, last) for blocks of sites 1..nSites on `threads` threads (t = 0 this one),
// each block once, in no set order.
template <typename Work>
void forEachSiteBlock(int threads, int nSites, Work work) {
    const int nBlocks = (nSites + SITE_BLOCK - 1) / SITE_BLOCK;
    threads = std::max(1, std::min(threads, nBlocks));
    parallelFor(threads, 0, nBlocks - 1, 1,
                [&work, nSites](int t, int b) { work(t, b * SITE_BLOCK + 1, std::min(nSites, (b + 1) * SITE_BLOCK)); });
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
