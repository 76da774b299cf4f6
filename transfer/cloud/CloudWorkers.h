// The worker threads of one cloud client (internal). start() runs work on a
// new thread; stopAndJoin() raises the stop flag, which running transfers
// read, and joins every thread. Finished threads are joined on the next start.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CloudWorkers {
  public:
    CloudWorkers() = default;
    ~CloudWorkers() { stopAndJoin(); }
    CloudWorkers(const CloudWorkers&) = delete;
    CloudWorkers& operator=(const CloudWorkers&) = delete;

    void start(std::function<void()> work);
    void stopAndJoin();
    bool stopping() const { return stopping_.load(); }

  private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex mutex_;
    std::list<Entry> threads_;
    std::atomic<bool> stopping_{false};
};
