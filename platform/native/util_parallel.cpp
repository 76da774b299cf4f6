#include "platform/native/util_parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

size_t util_usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// The threads (the caller's among them) a run of `count` items takes.
size_t threadsFor(size_t count, size_t perCore, size_t perThread) {
    static const size_t cores = util_usable_cores();
    return std::min<size_t>(
        {8, cores * perCore, count / std::max<size_t>(perThread, 1) + 1, std::max<size_t>(count, 1)});
}

}  // namespace

void util_parallel_for(size_t count, const std::function<void(size_t)>& body, size_t perCore,
                       size_t perThread) {
    UtilParallelPool pool;
    pool.run(count, body, perCore, perThread);
}

struct UtilParallelPool::Run {
    size_t count = 0, threads = 0;  // items, and the pool's threads that take part
    const std::function<void(size_t)>* body = nullptr;
    std::atomic<size_t> next{0};
    void work() {
        for (size_t i; (i = next.fetch_add(1)) < count;) (*body)(i);
    }
};

UtilParallelPool::~UtilParallelPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void UtilParallelPool::serve(size_t slot) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || runs_ != seen; });
        if (stop_) return;
        seen = runs_;
        // A thread beyond the run's share sits it out (busy_ counts only
        // those that take part).
        std::shared_ptr<Run> run = run_;
        if (!run || slot >= run->threads) continue;
        lock.unlock();
        run->work();
        lock.lock();
        if (--busy_ == 0) done_.notify_one();
    }
}

void UtilParallelPool::run(size_t count, const std::function<void(size_t)>& body, size_t perCore,
                           size_t perThread) {
    const size_t wanted = threadsFor(count, perCore, perThread) - 1;  // besides the caller
    // A thread the system refuses leaves its share to the others: the
    // caller's own thread takes items until none is left.
    while (threads_.size() < wanted) {
        try {
            threads_.emplace_back([this, slot = threads_.size()] { serve(slot); });
        } catch (const std::system_error&) {
            break;
        }
    }
    auto current = std::make_shared<Run>();
    current->count = count;
    current->threads = std::min(wanted, threads_.size());
    current->body = &body;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        run_ = current;
        busy_ = current->threads;
        ++runs_;
    }
    if (current->threads > 0) wake_.notify_all();
    current->work();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    run_.reset();
}
