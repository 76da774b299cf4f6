#include "ui/main/tests/HeldBookService.h"

#include "platform/foundation/MainQueue.h"
#include "services/store/QXContactManager.h"

HeldBookService::HeldBookService() : service_(QXContactManager::shared(), MainQueue::main(), worker_) {
    QXBookService::setSharedForTesting(&service_);
    std::shared_future<void> released = release_.get_future().share();
    // Held once its worker has taken the hold: whatever is queued then waits.
    std::promise<void> holding;
    std::future<void> held = holding.get_future();
    worker_.dispatchAsync([released, &holding] {
        holding.set_value();
        released.wait();
    });
    held.wait();
}

HeldBookService::~HeldBookService() {
    release();
    // What the worker finished is delivered now, while this service still
    // lives: its deliveries call back into it on the main queue, and what
    // they hand it in turn runs on its worker, until neither has work left.
    while (MainQueue::main().runUntilIdle() > 0) worker_.waitIdle();
    QXBookService::setSharedForTesting(nullptr);
}

void HeldBookService::release() {
    if (!released_) release_.set_value();
    released_ = true;
    worker_.waitIdle();
}
