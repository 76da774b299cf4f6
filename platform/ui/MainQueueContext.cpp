/*
 * Both posts hand the main queue a wrapped task that looks at the context when it runs, not when
 * posted; an empty task does nothing.
 */
#include "platform/ui/MainQueueContext.h"

#include "platform/foundation/MainQueue.h"

std::function<void()> MainQueueContext::guarded(std::function<void()> task) const {
    return [context = context_, task = std::move(task)] {
        if (context && task) task();
    };
}

void MainQueueContext::post(std::function<void()> task) const { MainQueue::main().post(guarded(std::move(task))); }

void MainQueueContext::postAfterSeconds(double seconds, std::function<void()> task) const {
    MainQueue::main().postAfterSeconds(seconds, guarded(std::move(task)));
}
