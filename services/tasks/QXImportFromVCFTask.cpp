/*
 * Prepares and starts a vCard import, with the work folder cleared while the front is made and the
 * job started later by importToContainer. The job fills the working set, while the delegate hears
 * only counts and a result code.
 */
#include "services/tasks/QXImportFromVCFTask.h"

#include <cerrno>
#include <utility>

#include "services/model/QXText.h"

std::shared_ptr<QXImportFromVCFTask> QXImportFromVCFTask::initWithImportFilePath(
    const std::string& filePath, const std::string& workRootPath) {
    return std::make_shared<QXImportFromVCFTask>(Key{}, filePath, workRootPath);
}

QXImportFromVCFTask::QXImportFromVCFTask(Key, const std::string& filePath,
                                         const std::string& workRootPath)
    : QXTaskFront(
          std::make_unique<QXCImportFromVCFTask>(qx_text(filePath), qx_text(workRootPath))) {
    // Must stay ahead of the job's start, or it would take away files the running job is using. An
    // empty path removes nothing.
    qx_remove_work_root(workRootPath);
}

QXImportFromVCFTask::~QXImportFromVCFTask() = default;

int QXImportFromVCFTask::importToContainer(const std::shared_ptr<QXSourceContainer>& container) {
    return startJob(
        shared_from_this(), container,
        [](auto& job, QXCSourceContainer* core) { return job.importToContainer(core); },
        [this](auto& delegate, int64_t total, int64_t progress) {
            delegate.importFromVCFTask(*this, total, progress);
        },
        [this](auto& delegate, int32_t ret) { delegate.importFromVCFTask(*this, ret); });
}
