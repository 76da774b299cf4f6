// Work spread over the cores the process may run on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The cores this process may run on (its affinity, which a pinned process
// narrows), at least one.
size_t util_usable_cores();

// Calls `body` for 0 .. count-1 on up to eight threads (the caller's among
// them), no more than there are items: `perCore` threads a usable core, and
// a thread for each `perThread` items beyond the caller's (a list shorter
// than that runs on the caller alone). Returns once every call has returned.
void util_parallel_for(size_t count, const std::function<void(size_t)>& body, size_t perCore = 1,
                       size_t perThread = 64);

// Threads kept for many util_parallel_for runs made one after another by one
// caller (a folder read's chunks): a thread is started once, on the first
// run that wants it, and waits between runs, instead of being started and
// joined for every run. `run` spreads the items as util_parallel_for does;
// one run at a time. The destructor ends the threads.
class UtilParallelPool {
  public:
    UtilParallelPool() = default;
    ~UtilParallelPool();
    UtilParallelPool(const UtilParallelPool&) = delete;
    UtilParallelPool& operator=(const UtilParallelPool&) = delete;
    void run(size_t count, const std::function<void(size_t)>& body, size_t perCore = 1,
             size_t perThread = 64);

  private:
    struct Run;
    void serve(size_t slot);
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    std::shared_ptr<Run> run_;  // the run under way, null between runs
    uint64_t runs_ = 0;         // runs started, so that a thread takes each once
    size_t busy_ = 0;           // threads still inside the run under way
    bool stop_ = false;
};
