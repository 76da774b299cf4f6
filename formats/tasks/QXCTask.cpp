#include "formats/tasks/QXCTask.h"

#include <system_error>

QXCTask::~QXCTask() {
    stopAndWait();
}

void QXCTask::stopAndWait() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopRequested = true;
    }
    joinThread();
}

int QXCTask::start(QXCSourceContainer* target) {
    std::lock_guard<std::mutex> join(joinMutex);
    if (thread.joinable()) {
        // A second start while a job runs (or is not yet awaited) is refused
        // and leaves that job's state alone.
        return EBUSY;
    }
    container = target;
    {
        std::lock_guard<std::mutex> lock(mutex);
        total = 0;
        progress = 0;
        running = true;
        stopRequested = false;
    }
    result = 0;
    try {
        thread = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
        return e.code().value() ? e.code().value() : EAGAIN;
    }
    return 0;
}

bool QXCTask::getRunning() {
    std::lock_guard<std::mutex> lock(mutex);
    return running;
}

int64_t QXCTask::getTotal() {
    std::lock_guard<std::mutex> lock(mutex);
    return total;
}

int64_t QXCTask::getProgress() {
    std::lock_guard<std::mutex> lock(mutex);
    return progress;
}

void QXCTask::joinThread() {
    std::lock_guard<std::mutex> join(joinMutex);
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

int QXCTask::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopRequested = true;
    }
    joinThread();
    stopped = true;
    return 0;
}

int QXCTask::waitTillFinish() {
    joinThread();
    return result;
}

void QXCTask::setTotal(int64_t value) {
    std::lock_guard<std::mutex> lock(mutex);
    total = value;
}

void QXCTask::setProgress(int64_t value) {
    std::lock_guard<std::mutex> lock(mutex);
    progress = value;
}

void QXCTask::recordError(int32_t retCode, int32_t site) {
    if (!error) error = std::make_unique<QXCError>(retCode, site);
}

void QXCTask::finish(int32_t code) {
    result = code;
    std::lock_guard<std::mutex> lock(mutex);
    running = false;
}

void QXCTask::addToNamedGroups(const std::shared_ptr<QXCContact>& contact,
                               const std::vector<std::string>& groupNames) {
    for (const std::string& name : groupNames) {
        QXCSourceContainer::GroupList found;
        container->getGroupsByName(found, name);
        std::shared_ptr<QXCContactGroup> group;
        if (!found.empty()) {
            group = found.front();
        } else {
            group = std::make_shared<QXCContactGroup>();
            group->name = name;
            container->addGroup(group);
        }
        container->addGroupMember(group->index, contact->index);
    }
}
