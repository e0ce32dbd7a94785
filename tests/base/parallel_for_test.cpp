#include "base/parallel_for.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using zelvora::parallelFor;

// Every item once, whatever the threads and the chunk, and the last report the whole count.
TEST(ParallelFor, TakesEveryItemOnceAndReportsTheCount) {
    for (int threads : {1, 2, 5}) {
        for (int chunk : {1, 3, 8, 100}) {
            std::vector<std::atomic<int>> taken(41);
            int lastReport = -1;
            bool reportedElsewhere = false;
            const std::thread::id caller = std::this_thread::get_id();
            parallelFor(
                threads, 1, 40, chunk, [&](int, int item) { ++taken[static_cast<std::size_t>(item)]; },
                [&](int done) {
                    reportedElsewhere = reportedElsewhere || std::this_thread::get_id() != caller;
                    lastReport = done;
                });
            for (int item = 1; item <= 40; ++item)
                EXPECT_EQ(taken[static_cast<std::size_t>(item)].load(), 1) << threads << " threads, chunk " << chunk;
            EXPECT_EQ(taken[0].load(), 0);
            EXPECT_EQ(lastReport, 40);
            EXPECT_FALSE(reportedElsewhere);
        }
    }
}

// A worker's exception reaches the caller once every thread has stopped: on one thread the
// caller's own; on four, a helper's (this thread holds its first item until a helper has thrown),
// with no thread left running and nothing ending the program.
TEST(ParallelFor, CarriesAWorkersExceptionBack) {
    for (int threads : {1, 4}) {
        std::atomic<bool> helperThrew{false};
        std::atomic<int> running{0};
        auto job = [&](int t, int) {
            if (t != 0 || threads == 1) {
                helperThrew = true;
                throw std::runtime_error("no room");
            }
            ++running;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!helperThrew && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            --running;
        };
        bool thrown = false;
        try {
            parallelFor(threads, 1, 200, 1, job);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown) << threads << " threads";
        EXPECT_EQ(running.load(), 0);
    }
}

} // namespace
