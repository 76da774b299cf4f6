#include "services/tasks/QXImportFromVCFTask.h"

#include <cerrno>
#include <utility>

#include "services/model/QXText.h"
#include "services/tasks/QXTaskPolling.h"

std::shared_ptr<QXImportFromVCFTask> QXImportFromVCFTask::initWithImportFilePath(
    const std::string& filePath, const std::string& workRootPath) {
    return std::make_shared<QXImportFromVCFTask>(Key{}, filePath, workRootPath);
}

QXImportFromVCFTask::QXImportFromVCFTask(Key, const std::string& filePath,
                                         const std::string& workRootPath)
    : importTask(std::make_unique<QXCImportFromVCFTask>(qx_text(filePath), qx_text(workRootPath))) {
    qx_remove_work_root(workRootPath);
}

QXImportFromVCFTask::~QXImportFromVCFTask() = default;

int QXImportFromVCFTask::importToContainer(const std::shared_ptr<QXSourceContainer>& container) {
    if (!container) return EINVAL;
    if (started.exchange(true)) return EBUSY;
    std::shared_ptr<QXCSourceContainer> core = container->getPtrQXCSourceContainer();
    int ret = importTask->importToContainer(core.get());
    if (ret != 0) {
        started = false;
        return ret;
    }
    std::shared_ptr<QXImportFromVCFTask> self = shared_from_this();
    QXImportFromVCFTask* front = self.get();
    qx_poll_task(
        self, importTask.get(), std::move(core), [front] { front->deliverProgress(); },
        [front](int32_t result) { front->deliverFinished(result); });
    return 0;
}

void QXImportFromVCFTask::deliverProgress() {
    std::shared_ptr<QXImportFromVCFDelegate> target = delegate();
    if (!target) return;
    int64_t total = importTask->getTotal();
    int64_t progress = importTask->getProgress();
    target->importFromVCFTask(*this, total, progress);
}

void QXImportFromVCFTask::deliverFinished(int32_t ret) {
    std::shared_ptr<QXImportFromVCFDelegate> target = delegate();
    if (target) target->importFromVCFTask(*this, ret);
}

int QXImportFromVCFTask::stop() {
    return importTask->stop();
}

bool QXImportFromVCFTask::isStopped() const {
    return importTask->isStopped();
}

int QXImportFromVCFTask::waitTillFinish() {
    return importTask->waitTillFinish();
}

bool QXImportFromVCFTask::getRunning() {
    return importTask->getRunning();
}

std::optional<QXError> QXImportFromVCFTask::error() const {
    // The job writes its record before it clears its running flag.
    if (importTask->getRunning()) return std::nullopt;
    const QXCError* record = importTask->getError();
    if (!record) return std::nullopt;
    return QXError(std::make_shared<QXCError>(*record));
}

std::shared_ptr<QXImportFromVCFDelegate> QXImportFromVCFTask::delegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex);
    return delegate_.lock();
}

void QXImportFromVCFTask::setDelegate(std::weak_ptr<QXImportFromVCFDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex);
    delegate_ = std::move(delegate);
}
