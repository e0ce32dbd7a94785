// A fixed set of threads started once for a whole pass and handed one piece of work after
// another, so that a pass of many small pieces (a pair's chunk of shuffles) costs no thread start
// per piece. Items are handed out to whichever thread is free; what an item computes depends on
// the item alone, so the results are the same on any number of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zelvora {

struct WorkerPool {
    std::vector<std::thread> helpers; // threads 1.., the caller is thread 0
    std::mutex mutex;
    std::condition_variable wake; // a new piece of work, or the end
    std::condition_variable done; // every helper finished the piece
    std::function<void(int, int)> job;
    std::atomic<int> next{0};
    int last = -1;
    long generation = 0; // pieces handed out so far
    int busy = 0;        // helpers still on the piece
    bool stopping = false;
    std::exception_ptr failure; // the first a job threw in the piece
    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();
};

// Starts threads - 1 helpers (none for one thread).
void startWorkers(WorkerPool& pool, int threads);

// Runs job(t, item) for items first..last on the pool's threads and this one (t = 0), which first
// runs `alongside` (when given) while the helpers take the items, and returns when every item is
// done. A job's exception is thrown here, once all have stopped.
void shareAmongWorkers(WorkerPool& pool, int first, int last, const std::function<void(int, int)>& job,
                       const std::function<void()>& alongside = nullptr);

// Ends and joins the helpers; the destructor does it too.
void stopWorkers(WorkerPool& pool);

} // namespace zelvora
