#include "platform/foundation/SerialQueue.h"

#include <utility>

std::shared_ptr<SerialQueue> SerialQueue::make(GlobalQueue& pool) {
    return std::shared_ptr<SerialQueue>(new SerialQueue(pool));
}

void SerialQueue::post(Task task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
        if (draining_) return;
        draining_ = true;
    }
    pool_.dispatchAsync([self = shared_from_this()] { self->drain(); });
}

void SerialQueue::drain() {
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (tasks_.empty()) {
                draining_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // A task that throws ends there; the tasks behind it still run, in
        // turn, and the queue keeps draining (a drain left by an exception
        // would leave every later post queued for ever).
        run_queue_task(task, "SerialQueue");
    }
}
