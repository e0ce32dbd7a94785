/*
 * Runs numbered items on a set of helper threads and the calling thread, reused from one piece of
 * work to the next. Each piece is published under the mutex with a new generation number; the
 * threads then draw items from a shared atomic counter, and the caller returns once the helpers
 * have reported back. The helpers must be started before the first piece, and a stopped pool stays
 * stopped.
 */
#include "pairs/detail/worker_pool.hpp"

namespace zelvora {

namespace {

// Takes items until none is left; a failure stops the piece for every thread.
void takeItems(WorkerPool& pool, int t) {
    for (;;) {
        const int item = pool.next.fetch_add(1);
        if (item > pool.last) return;
        try {
            pool.job(t, item);
        } catch (...) {
            std::lock_guard<std::mutex> lock(pool.mutex);
            if (!pool.failure) pool.failure = std::current_exception();
            pool.next.store(pool.last + 1);
        }
    }
}

void helperLoop(WorkerPool& pool, int t) {
    long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(pool.mutex);
            // Comparing generations lets a helper that was not yet waiting at the notify still
            // find the piece.
            pool.wake.wait(lock, [&] { return pool.stopping || pool.generation != seen; });
            if (pool.stopping) return;
            seen = pool.generation;
        }
        takeItems(pool, t);
        std::lock_guard<std::mutex> lock(pool.mutex);
        // A helper reports even when it got no item, so at 0 none can still be using the job.
        if (--pool.busy == 0) pool.done.notify_one();
    }
}

} // namespace

void startWorkers(WorkerPool& pool, int threads) {
    for (int t = 1; t < threads; ++t) pool.helpers.emplace_back(helperLoop, std::ref(pool), t);
}

void shareAmongWorkers(WorkerPool& pool, int first, int last, const std::function<void(int, int)>& job,
                       const std::function<void()>& alongside) {
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.job = job;
        pool.next.store(first);
        pool.last = last;
        pool.failure = nullptr;
        pool.busy = static_cast<int>(pool.helpers.size());
        ++pool.generation;
    }
    pool.wake.notify_all();
    std::exception_ptr alongsideFailed;
    if (alongside) {
        try {
            alongside();
        } catch (...) {
            alongsideFailed = std::current_exception();
        }
    }
    takeItems(pool, 0);
    std::unique_lock<std::mutex> lock(pool.mutex);
    // The wait comes before either rethrow, because helpers may still be using what the job refers
    // to; a job's failure takes precedence over alongside's.
    pool.done.wait(lock, [&] { return pool.busy == 0; });
    if (pool.failure) std::rethrow_exception(pool.failure);
    if (alongsideFailed) std::rethrow_exception(alongsideFailed);
}

void stopWorkers(WorkerPool& pool) {
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.stopping = true;
    }
    pool.wake.notify_all();
    for (std::thread& helper : pool.helpers) helper.join();
    pool.helpers.clear();
}

WorkerPool::~WorkerPool() { stopWorkers(*this); }

} // namespace zelvora
