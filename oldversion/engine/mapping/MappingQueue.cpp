#include "oldversion/engine/mapping/MappingQueue.h"

#include <memory>
#include <utility>

#include "platform/foundation/SerialQueue.h"

void MappingQueue::post(std::function<void()> task) {
    // Never destroyed, like the pool it runs on: a task may still be under
    // way when the process exits.
    static auto* queue = new std::shared_ptr<SerialQueue>(SerialQueue::make());
    (*queue)->post(std::move(task));
}
