// The pairs' threads are started once for the whole pass, not once per pair or chunk of the test
// nor once per round of sites of the observed values: the real binary, with the fault library
// counting the threads it starts, on 780 pairs of populations (40 populations), each pair its own
// chunk of shuffles, the observed values in rounds of a few dozen sites.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

std::string fortyPopulations() {
    std::mt19937 random(1);
    constexpr int POPULATIONS = 40, EACH = 5, SITES = 300;
    std::string text = "forty\n" + std::to_string(POPULATIONS * EACH) + "\n" + std::to_string(SITES) + "\n";
    for (int s = 1; s <= SITES; ++s) text += std::to_string(s) + (s < SITES ? " " : "\n");
    for (int p = 1; p <= POPULATIONS; ++p)
        for (int i = 0; i < EACH; ++i) {
            text += "p" + std::to_string(p) + " ";
            for (int s = 0; s < SITES; ++s) text += "AACM"[random() % 4];
            text += "\n";
        }
    return text;
}

// The threads one run starts.
long threadsStarted(const TempDir& dir, int threads, bool pairs) {
    std::vector<std::string> words = {"run", "in.txt", "--sites-table", "sites.tsv", "--permutation", "--shuffles",
                                      "200", "-q", "--threads", std::to_string(threads)};
    if (pairs) words.insert(words.end(), {"--pairs-table", "pairs.tsv"});
    const RunResult run = runProgram("", dir.path,
                                     "env ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD='" ZELVORA_FAULT_SHIM
                                     "' ZELVORA_COUNT_THREADS='" + (dir / "threads.txt").string() + "'",
                                     words);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    return std::stol(readFile(dir / "threads.txt"));
}

TEST(PairsTest, StartsItsThreadsOnceForEveryPair) {
    TempDir dir;
    writeFile(dir / "in.txt", fortyPopulations());
    for (int threads : {1, 4}) {
        const long without = threadsStarted(dir, threads, false);
        const long with = threadsStarted(dir, threads, true);
        // One thread is the run's own: nothing more is started. Otherwise the test's helpers, and
        // those of the pairs' observed values, a handful in all.
        if (threads == 1) {
            EXPECT_EQ(with, without);
        }
        EXPECT_LE(with - without, 2 * threads) << threads << " threads";
    }
}

} // namespace
} // namespace zelvora::testing
