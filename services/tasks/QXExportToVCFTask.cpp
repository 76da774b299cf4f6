#include "services/tasks/QXExportToVCFTask.h"

#include <cerrno>
#include <utility>

#include "services/model/QXText.h"
#include "services/tasks/QXTaskPolling.h"

std::shared_ptr<QXExportToVCFTask> QXExportToVCFTask::initWithExportFolderPath(
    const std::string& folderPath, const std::string& fileName) {
    return std::make_shared<QXExportToVCFTask>(Key{}, folderPath, fileName);
}

QXExportToVCFTask::QXExportToVCFTask(Key, const std::string& folderPath,
                                     const std::string& fileName)
    : exportTask(std::make_unique<QXCExportToVCFTask>(qx_text(folderPath), qx_text(fileName))) {}

QXExportToVCFTask::~QXExportToVCFTask() = default;

int QXExportToVCFTask::exportFromContainer(const std::shared_ptr<QXSourceContainer>& container) {
    if (!container) return EINVAL;
    if (started.exchange(true)) return EBUSY;
    std::shared_ptr<QXCSourceContainer> core = container->getPtrQXCSourceContainer();
    int ret = exportTask->exportFromContainer(core.get());
    if (ret != 0) {
        started = false;
        return ret;
    }
    std::shared_ptr<QXExportToVCFTask> self = shared_from_this();
    QXExportToVCFTask* front = self.get();
    qx_poll_task(
        self, exportTask.get(), std::move(core), [front] { front->deliverProgress(); },
        [front](int32_t result) { front->deliverFinished(result); });
    return 0;
}

void QXExportToVCFTask::deliverProgress() {
    std::shared_ptr<QXExportToVCFTaskDelegate> target = delegate();
    if (!target) return;
    int64_t total = exportTask->getTotal();
    int64_t progress = exportTask->getProgress();
    target->exportToVCFTask(*this, total, progress);
}

void QXExportToVCFTask::deliverFinished(int32_t ret) {
    std::shared_ptr<QXExportToVCFTaskDelegate> target = delegate();
    if (target) target->exportToVCFTask(*this, ret);
}

int QXExportToVCFTask::stop() {
    return exportTask->stop();
}

bool QXExportToVCFTask::isStopped() const {
    return exportTask->isStopped();
}

int QXExportToVCFTask::waitTillFinish() {
    return exportTask->waitTillFinish();
}

bool QXExportToVCFTask::getRunning() {
    return exportTask->getRunning();
}

std::optional<QXError> QXExportToVCFTask::qxError() const {
    // The job writes its record and path before it clears its running flag.
    if (exportTask->getRunning()) return std::nullopt;
    const QXCError* record = exportTask->getError();
    if (!record) return std::nullopt;
    return QXError(std::make_shared<QXCError>(*record));
}

std::string QXExportToVCFTask::exportedFilePath() const {
    if (exportTask->getRunning()) return std::string();
    return qx_text(exportTask->exportedFilePath());
}

std::shared_ptr<QXExportToVCFTaskDelegate> QXExportToVCFTask::delegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex);
    return delegate_.lock();
}

void QXExportToVCFTask::setDelegate(std::weak_ptr<QXExportToVCFTaskDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex);
    delegate_ = std::move(delegate);
}
