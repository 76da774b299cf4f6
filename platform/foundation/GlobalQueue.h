// Global background queues: a pool of worker threads that runs submitted tasks
// concurrently, in no fixed order. A worker is added whenever a task arrives
// and every worker is busy (up to a cap), so tasks that block or sleep (a
// job's progress poll sleeping a second at a time) never hold back the others.
// The workers run below the priority of the main thread, so that a long job
// on a busy machine does not take the cores the screens need.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class GlobalQueue {
  public:
    using Task = std::function<void()>;

    // The queue of default priority, made on first use and never destroyed.
    static GlobalQueue& shared();

    // A pool of its own (tests); at most maxThreads workers (at least 1).
    explicit GlobalQueue(size_t maxThreads = 64);
    // Waits for every queued and running task, then joins the workers.
    ~GlobalQueue();
    GlobalQueue(const GlobalQueue&) = delete;
    GlobalQueue& operator=(const GlobalQueue&) = delete;

    void dispatchAsync(Task task);

    // Blocks until no task is queued or running (tests).
    void waitIdle();
    // Blocks until no task is queued or running, or until `limit` has passed;
    // true when the queue is idle. The process's end waits so for the work
    // still under way, whose tasks may use the libraries' globals that the
    // exit handlers destroy.
    bool waitIdleFor(std::chrono::milliseconds limit);
    // True when no task is queued or running (tests that must advance a
    // manual clock for the tasks to end).
    bool idle() const;
    // How many tasks wait for a worker (tests that hold the workers).
    size_t queued() const;

    size_t threadCount() const;

  private:
    void workerLoop();

    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    std::vector<std::thread> workers_;
    size_t maxThreads_;
    size_t idleWorkers_ = 0;
    size_t running_ = 0;
    bool stopping_ = false;
};

// Puts the calling thread to sleep for the given number of seconds on the
// process's clock (Clock::current(); negative or NaN: not at all).
void sleep_for_seconds(double seconds);

// Runs a queue's task: one that throws is written to the log as a failure of
// `queue` ("<queue>: a task failed: <what>") and ends there, so that the
// queue goes on with the next (the global, serial and main queues alike).
void run_queue_task(const std::function<void()>& task, const char* queue);
