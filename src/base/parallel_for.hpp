// The one way the program shares work over threads: items handed out in chunks to whichever
// thread is free, each item worked out on its own so that the results are the same on any number
// of threads, and a worker's exception (no memory, say) carried back to the caller once every
// thread has stopped. The pairwise test's pool (pairs/detail/worker_pool.hpp) hands its pieces out the
// same way to threads it starts once.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace zelvora {

// Items a thread takes at a time, where the work asks for no other chunk: enough that handing
// them out costs nothing, few enough that the last ones spread over the threads.
inline constexpr int ITEM_CHUNK = 8;

// The CPUs this process may run on: the threads a run takes unless told otherwise.
int availableCpus();

// Runs body(t) for t = 0..threads - 1, t = 0 on this thread and each other on a thread of its own,
// and waits for all. A thread the system will not start has its body run here instead, after
// this thread's own; an exception a body throws is thrown here once all are done.
template <typename Body> void runOnThreads(int threads, Body body) {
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

// Runs job(t, item) for items first..last on `threads` threads (t = 0 this one), handing out
// chunks of `chunk` items. Each thread calls its own copy of the job: one shared copy would sit
// on cache lines this thread writes on its stack, and every other thread would miss on it per
// item. `afterEach(done)` runs on this thread only, after each of its chunks with the items done
// so far, and once at the end.
template <typename Job, typename After>
void parallelFor(int threads, int first, int last, int chunk, Job job, After afterEach) {
    std::atomic<int> next{first};
    std::atomic<int> done{0};
    runOnThreads(threads, [&](int t) {
        Job mine = job;
        for (;;) {
            const int start = next.fetch_add(chunk);
            if (start > last) return;
            const int end = std::min(last, start + chunk - 1);
            for (int item = start; item <= end; ++item) mine(t, item);
            const int nowDone = done.fetch_add(end - start + 1) + end - start + 1;
            if (t == 0) afterEach(nowDone);
        }
    });
    afterEach(done.load());
}

// The same without a report of the items done.
template <typename Job> void parallelFor(int threads, int first, int last, int chunk, Job job) {
    parallelFor(threads, first, last, chunk, job, [](int) {});
}

} // namespace zelvora
