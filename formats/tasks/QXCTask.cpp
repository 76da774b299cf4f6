#include "formats/tasks/QXCTask.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "core/QXCUtil.h"
#include "platform/native/OwnerOnlyFiles.h"
#include "platform/native/util_memory.h"

namespace {

std::mutex exportFolderMutex;
std::string& exportFolder() {
    static std::string folder;
    return folder;
}

// The folder's path with symbolic links, "." and ".." resolved as far as the
// folder exists, without a trailing "/"; empty when it cannot be resolved.
std::string resolvedFolder(const std::string& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    std::filesystem::path path = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return {};
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

void QXCTask::setTemporaryExportFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(exportFolderMutex);
    exportFolder() = folder;
}

std::string QXCTask::temporaryExportFolder() {
    std::lock_guard<std::mutex> lock(exportFolderMutex);
    return exportFolder();
}

int32_t QXCTask::prepareExportFolder(const std::string& folder, int32_t site) {
    const std::string own = resolvedFolder(temporaryExportFolder());
    if (own.empty() || resolvedFolder(folder) != own) {
        recordError(QXC_ERR_EXPORT_FOLDER, site);
        return QXC_ERR_EXPORT_FOLDER;
    }
    // What is written here is a copy of the user's contacts: the folder is
    // the owner's alone, also when an older run made it with a wider mode.
    if (util_dir_exists(folder))
        util_remove_dir_contents(folder);
    else
        mkdir(folder.c_str(), 0700);
    util_make_owner_only(folder);
    return 0;
}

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
    releaseFreeMemoryAtEnd = true;
    try {
        // What the job read and built on the way is freed by now: its pages
        // go back to the system rather than staying with the process. Not
        // when the job's own objects live on among those pages: the kernel
        // then maps every huge page holding one of them in 4 KiB pages, and
        // each later walk over them pays for it (releasing 100,000 imported
        // contacts took 4 to 8 times as long). Their holder hands the free
        // pages back when it goes (a large container does), and the
        // allocator lets unused pages go over time meanwhile.
        thread = std::thread([this] {
            run();
            if (releaseFreeMemoryAtEnd) util_release_free_memory();
        });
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
    return total.load(std::memory_order_relaxed);
}

int64_t QXCTask::getProgress() {
    return progress.load(std::memory_order_relaxed);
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

// Relaxed: a count read after getRunning() has seen the end is the last one
// set, as finish() and getRunning() order it through the lock.
void QXCTask::setTotal(int64_t value) {
    total.store(value, std::memory_order_relaxed);
}

void QXCTask::setProgress(int64_t value) {
    progress.store(value, std::memory_order_relaxed);
}

void QXCTask::recordError(int32_t retCode, int32_t site, std::vector<std::string> args) {
    if (error) return;
    error = std::make_unique<QXCError>(retCode, site);
    error->args = std::move(args);
}

void QXCTask::finish(int32_t code) {
    result = code;
    std::function<void()> observer;
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
        observer = endObserver;
    }
    if (observer) observer();
}

void QXCTask::setEndObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> lock(mutex);
    endObserver = std::move(observer);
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
