#include "services/tasks/QXImportFromExcelFileTask.h"

#include <cerrno>
#include <utility>

#include "services/model/QXText.h"
#include "services/tasks/QXTaskPolling.h"

std::shared_ptr<QXImportFromExcelFileTask> QXImportFromExcelFileTask::initWithImportFilePath(
    const std::string& filePath, const std::string& unzipRootPath) {
    return std::make_shared<QXImportFromExcelFileTask>(Key{}, filePath, unzipRootPath);
}

QXImportFromExcelFileTask::QXImportFromExcelFileTask(Key, const std::string& filePath,
                                                     const std::string& unzipRootPath)
    : importTask(
          std::make_unique<QXCImportFromExcelFileTask>(qx_text(filePath), qx_text(unzipRootPath))) {
    qx_remove_work_root(unzipRootPath);
}

QXImportFromExcelFileTask::~QXImportFromExcelFileTask() = default;

int QXImportFromExcelFileTask::importToContainer(
    const std::shared_ptr<QXSourceContainer>& container) {
    if (!container) return EINVAL;
    if (started.exchange(true)) return EBUSY;
    std::shared_ptr<QXCSourceContainer> core = container->getPtrQXCSourceContainer();
    int ret = importTask->importToContainer(core.get());
    if (ret != 0) {
        started = false;
        return ret;
    }
    std::shared_ptr<QXImportFromExcelFileTask> self = shared_from_this();
    QXImportFromExcelFileTask* front = self.get();
    qx_poll_task(
        self, importTask.get(), std::move(core), [front] { front->deliverProgress(); },
        [front](int32_t result) { front->deliverFinished(result); });
    return 0;
}

void QXImportFromExcelFileTask::deliverProgress() {
    std::shared_ptr<QXImportFromExcelFileDelegate> target = delegate();
    if (!target) return;
    int64_t total = importTask->getTotal();
    int64_t progress = importTask->getProgress();
    target->importFromExcelFileTask(*this, total, progress);
}

void QXImportFromExcelFileTask::deliverFinished(int32_t ret) {
    std::shared_ptr<QXImportFromExcelFileDelegate> target = delegate();
    if (target) target->importFromExcelFileTask(*this, ret);
}

int QXImportFromExcelFileTask::stop() {
    return importTask->stop();
}

bool QXImportFromExcelFileTask::isStopped() const {
    return importTask->isStopped();
}

int QXImportFromExcelFileTask::waitTillFinish() {
    return importTask->waitTillFinish();
}

bool QXImportFromExcelFileTask::getRunning() {
    return importTask->getRunning();
}

std::optional<QXError> QXImportFromExcelFileTask::error() const {
    // The job writes its record before it clears its running flag.
    if (importTask->getRunning()) return std::nullopt;
    const QXCError* record = importTask->getError();
    if (!record) return std::nullopt;
    return QXError(std::make_shared<QXCError>(*record));
}

std::shared_ptr<QXImportFromExcelFileDelegate> QXImportFromExcelFileTask::delegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex);
    return delegate_.lock();
}

void QXImportFromExcelFileTask::setDelegate(std::weak_ptr<QXImportFromExcelFileDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex);
    delegate_ = std::move(delegate);
}
