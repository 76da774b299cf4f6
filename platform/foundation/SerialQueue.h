// A serial queue over a pool of background workers: tasks run one after
// another, in the order they were posted, each after the one before it has
// ended, so they may share state without a lock of their own. No worker is
// held while nothing is queued. Made with make() and held by shared_ptr: the
// run that drains it holds it, so posted tasks run even if every other
// holder has let go. A task that throws is written to the log and the ones
// behind it run as if it had ended.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/GlobalQueue.h"

class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
  public:
    using Task = std::function<void()>;

    static std::shared_ptr<SerialQueue> make(GlobalQueue& pool = GlobalQueue::shared());

    // Queues the task behind every task already posted (from any thread).
    void post(Task task);

  private:
    explicit SerialQueue(GlobalQueue& pool) : pool_(pool) {}
    void drain();

    GlobalQueue& pool_;
    std::mutex mutex_;  // guards the two below
    std::deque<Task> tasks_;
    bool draining_ = false;
};
