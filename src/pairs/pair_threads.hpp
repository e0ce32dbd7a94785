// The pairs' work shared among threads: items handed out in small chunks to whichever thread is
// free. What an item computes depends on the item alone, so the results are the same on any
// number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace zelvora {

// Runs job(t, item) for items first..last on `threads` threads (t = 0 is this one).
template <typename Job>
void shareAmongThreads(int threads, int first, int last, Job job) {
    std::atomic<int> next{first};
    auto work = [&](int t) {
        for (;;) {
            const int item = next.fetch_add(1);
            if (item > last) return;
            job(t, item);
        }
    };
    const int helpers = std::min(std::max(1, threads), std::max(1, last - first + 1)) - 1;
    std::vector<std::thread> started;
    for (int t = 1; t <= helpers; ++t) started.emplace_back(work, t);
    work(0);
    for (std::thread& thread : started) thread.join();
}

} // namespace zelvora
