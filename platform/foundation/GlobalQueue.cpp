#include "platform/foundation/GlobalQueue.h"

#include <chrono>
#include <exception>
#include <string>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "platform/foundation/Clock.h"
#include "platform/native/util_native.h"

GlobalQueue& GlobalQueue::shared() {
    // Never destroyed: its workers may be inside a task when the process exits.
    static GlobalQueue* instance = new GlobalQueue(64);
    return *instance;
}

GlobalQueue::GlobalQueue(size_t maxThreads) : maxThreads_(maxThreads > 0 ? maxThreads : 1) {}

GlobalQueue::~GlobalQueue() {
    std::vector<std::thread> workers;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
        stopping_ = true;
        workers.swap(workers_);
    }
    workAvailable_.notify_all();
    for (std::thread& worker : workers) worker.join();
}

void GlobalQueue::dispatchAsync(Task task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        if (idleWorkers_ < tasks_.size() && workers_.size() < maxThreads_) {
            workers_.emplace_back([this] { workerLoop(); });
        }
    }
    workAvailable_.notify_one();
}

namespace {

// A worker yields to the main thread: when both want a core, the screens'
// work goes first (the threads a worker starts, such as a load's parsers,
// take its priority too). Lowering one's own priority needs no privilege;
// where it fails the worker just runs at the process's.
void lowerWorkerPriority() {
#if defined(__linux__)
    constexpr int kBackgroundNice = 10;
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
#endif
}

}  // namespace

void GlobalQueue::workerLoop() {
    lowerWorkerPriority();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        workAvailable_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idleWorkers_;
        if (tasks_.empty()) return;  // stopping
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
        lock.unlock();
        run_queue_task(task, "GlobalQueue");
        task = nullptr;  // its captures go before the task counts as done
        lock.lock();
        --running_;
        if (tasks_.empty() && running_ == 0) idle_.notify_all();
    }
}

void GlobalQueue::waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

bool GlobalQueue::waitIdleFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return tasks_.empty() && running_ == 0; });
}

bool GlobalQueue::idle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.empty() && running_ == 0;
}

size_t GlobalQueue::queued() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

size_t GlobalQueue::threadCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return workers_.size();
}

void run_queue_task(const std::function<void()>& task, const char* queue) {
    try {
        task();
    } catch (const std::exception& error) {
        util_log_native(std::string(queue) + ": a task failed: " + error.what());
    } catch (...) {
        util_log_native(std::string(queue) + ": a task failed");
    }
}

void sleep_for_seconds(double seconds) {
    if (!(seconds > 0.0)) return;
    if (seconds > 1.0e9) seconds = 1.0e9;
    Clock::current().sleepFor(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}
