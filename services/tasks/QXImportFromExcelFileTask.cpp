/*
 * Prepares and starts a spreadsheet import. Making the front already clears the unpacking folder,
 * so leftovers of an earlier run are out of the way before importToContainer can start the job.
 * From then on the shared watch carries progress and result to the delegate.
 */
#include "services/tasks/QXImportFromExcelFileTask.h"

#include <cerrno>
#include <utility>

#include "services/model/QXText.h"

std::shared_ptr<QXImportFromExcelFileTask> QXImportFromExcelFileTask::initWithImportFilePath(
    const std::string& filePath, const std::string& unzipRootPath) {
    return std::make_shared<QXImportFromExcelFileTask>(Key{}, filePath, unzipRootPath);
}

QXImportFromExcelFileTask::QXImportFromExcelFileTask(Key, const std::string& filePath,
                                                     const std::string& unzipRootPath)
    : QXTaskFront(
          std::make_unique<QXCImportFromExcelFileTask>(qx_text(filePath), qx_text(unzipRootPath))) {
    // The old folder is renamed before this returns and deleted later under its new name, so the
    // deletion cannot touch what the job then writes at the same path.
    qx_remove_work_root(unzipRootPath);
    // What a refused or stopped extraction wrote is set aside and removed on
    // the global queue: a Stop waits for the job, not for that removal.
    task->setWorkRemover([](const std::string& root) { qx_remove_work_root(root); });
}

QXImportFromExcelFileTask::~QXImportFromExcelFileTask() = default;

int QXImportFromExcelFileTask::importToContainer(
    const std::shared_ptr<QXSourceContainer>& container) {
    return startJob(
        shared_from_this(), container,
        [](auto& job, QXCSourceContainer* core) { return job.importToContainer(core); },
        [this](auto& delegate, int64_t total, int64_t progress) {
            delegate.importFromExcelFileTask(*this, total, progress);
        },
        [this](auto& delegate, int32_t ret) { delegate.importFromExcelFileTask(*this, ret); });
}
