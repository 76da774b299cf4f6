/*
 * Wraps a vCard export job in a front that a screen can start and listen to. The constructor only
 * makes the job; exportFromContainer starts it and supplies the callables through which the shared
 * watch reaches the delegate.
 */
#include "services/tasks/QXExportToVCFTask.h"

#include <cerrno>
#include <utility>

#include "services/model/QXText.h"

std::shared_ptr<QXExportToVCFTask> QXExportToVCFTask::initWithExportFolderPath(
    const std::string& folderPath, const std::string& fileName) {
    return std::make_shared<QXExportToVCFTask>(Key{}, folderPath, fileName);
}

QXExportToVCFTask::QXExportToVCFTask(Key, const std::string& folderPath,
                                     const std::string& fileName)
    : QXTaskFront(std::make_unique<QXCExportToVCFTask>(qx_text(folderPath), qx_text(fileName))) {}

QXExportToVCFTask::~QXExportToVCFTask() = default;

int QXExportToVCFTask::exportFromContainer(const std::shared_ptr<QXSourceContainer>& container) {
    // shared_from_this() needs a shared_ptr that already owns the front and throws
    // std::bad_weak_ptr without one, so a front on the stack cannot be started.
    return startJob(
        shared_from_this(), container,
        [](auto& job, QXCSourceContainer* core) { return job.exportFromContainer(core); },
        [this](auto& delegate, int64_t total, int64_t progress) {
            delegate.exportToVCFTask(*this, total, progress);
        },
        [this](auto& delegate, int32_t ret) { delegate.exportToVCFTask(*this, ret); });
}
