// The threads started once for a pass: every item of every piece done exactly once, on any number
// of threads and with the caller's own work beside them, and a job's failure thrown to the caller
// with the pool still usable for the next piece.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "pairs/detail/worker_pool.hpp"

namespace zelvora {
namespace {

TEST(WorkerPool, DoesEveryItemOnceAndCarriesAFailureToTheCaller) {
    for (int threads : {1, 2, 7}) {
        WorkerPool pool;
        startWorkers(pool, threads);
        for (int piece = 1; piece <= 50; ++piece) {
            std::vector<std::atomic<int>> done(static_cast<std::size_t>(piece) + 1);
            bool alongside = false;
            shareAmongWorkers(
                pool, 1, piece, [&](int t, int item) {
                    EXPECT_LT(t, threads);
                    done[static_cast<std::size_t>(item)].fetch_add(1);
                },
                [&] { alongside = true; });
            EXPECT_TRUE(alongside);
            for (int item = 1; item <= piece; ++item) EXPECT_EQ(done[static_cast<std::size_t>(item)].load(), 1) << threads;
        }
        EXPECT_THROW(shareAmongWorkers(pool, 1, 100, [](int, int item) {
                         if (item == 37) throw std::bad_alloc();
                     }),
                     std::bad_alloc);
        EXPECT_THROW(shareAmongWorkers(pool, 1, 3, [](int, int) {}, [] { throw std::bad_alloc(); }), std::bad_alloc);
        std::atomic<int> after{0};
        shareAmongWorkers(pool, 1, 10, [&](int, int) { after.fetch_add(1); });
        EXPECT_EQ(after.load(), 10) << threads;
        // An empty piece does nothing and returns.
        shareAmongWorkers(pool, 1, 0, [&](int, int) { after.fetch_add(1); });
        EXPECT_EQ(after.load(), 10);
    }
}

} // namespace
} // namespace zelvora
