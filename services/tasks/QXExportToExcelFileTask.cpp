#include "services/tasks/QXExportToExcelFileTask.h"

#include <cerrno>
#include <utility>

#include "services/model/QXText.h"
#include "services/tasks/QXTaskPolling.h"

std::shared_ptr<QXExportToExcelFileTask> QXExportToExcelFileTask::initWithExportFolderPath(
    const std::string& folderPath, const std::string& fileName, const std::string& languageCode,
    const QXDateFormatter& dateFormatter, int32_t exportedExcelFormat, bool imageEmbedded) {
    return std::make_shared<QXExportToExcelFileTask>(Key{}, folderPath, fileName, languageCode,
                                                     dateFormatter, exportedExcelFormat,
                                                     imageEmbedded);
}

namespace {

// A formatter object without a pair stands for the default pair.
QXCDateFormatter formatterOf(const QXDateFormatter& formatter) {
    const QXCDateFormatter* pair = formatter.getQXCDateFormatter();
    return pair ? *pair : QXCDateFormatter();
}

}  // namespace

QXExportToExcelFileTask::QXExportToExcelFileTask(Key, const std::string& folderPath,
                                                 const std::string& fileName,
                                                 const std::string& languageCode,
                                                 const QXDateFormatter& dateFormatter,
                                                 int32_t exportedExcelFormat, bool imageEmbedded)
    : exportTask(std::make_unique<QXCExportToExcelFileTask>(
          qx_text(folderPath), qx_text(fileName), qx_text(languageCode), formatterOf(dateFormatter),
          exportedExcelFormat, imageEmbedded)) {}

QXExportToExcelFileTask::~QXExportToExcelFileTask() = default;

int QXExportToExcelFileTask::exportFromContainer(
    const std::shared_ptr<QXSourceContainer>& container) {
    if (!container) return EINVAL;
    if (started.exchange(true)) return EBUSY;
    std::shared_ptr<QXCSourceContainer> core = container->getPtrQXCSourceContainer();
    int ret = exportTask->exportFromContainer(core.get());
    if (ret != 0) {
        started = false;
        return ret;
    }
    std::shared_ptr<QXExportToExcelFileTask> self = shared_from_this();
    QXExportToExcelFileTask* front = self.get();
    qx_poll_task(
        self, exportTask.get(), std::move(core), [front] { front->deliverProgress(); },
        [front](int32_t result) { front->deliverFinished(result); });
    return 0;
}

void QXExportToExcelFileTask::deliverProgress() {
    std::shared_ptr<QXExportToExcelFileDelegate> target = delegate();
    if (!target) return;
    int64_t total = exportTask->getTotal();
    int64_t progress = exportTask->getProgress();
    target->exportToExcelFileTask(*this, total, progress);
}

void QXExportToExcelFileTask::deliverFinished(int32_t ret) {
    std::shared_ptr<QXExportToExcelFileDelegate> target = delegate();
    if (target) target->exportToExcelFileTask(*this, ret);
}

int QXExportToExcelFileTask::stop() {
    return exportTask->stop();
}

bool QXExportToExcelFileTask::isStopped() const {
    return exportTask->isStopped();
}

int QXExportToExcelFileTask::waitTillFinish() {
    return exportTask->waitTillFinish();
}

bool QXExportToExcelFileTask::getRunning() {
    return exportTask->getRunning();
}

std::optional<QXError> QXExportToExcelFileTask::qxError() const {
    // The job writes its record and path before it clears its running flag.
    if (exportTask->getRunning()) return std::nullopt;
    const QXCError* record = exportTask->getError();
    if (!record) return std::nullopt;
    return QXError(std::make_shared<QXCError>(*record));
}

std::string QXExportToExcelFileTask::exportedFilePath() const {
    if (exportTask->getRunning()) return std::string();
    return qx_text(exportTask->exportedFilePath());
}

std::shared_ptr<QXExportToExcelFileDelegate> QXExportToExcelFileTask::delegate() const {
    std::lock_guard<std::mutex> lock(delegateMutex);
    return delegate_.lock();
}

void QXExportToExcelFileTask::setDelegate(std::weak_ptr<QXExportToExcelFileDelegate> delegate) {
    std::lock_guard<std::mutex> lock(delegateMutex);
    delegate_ = std::move(delegate);
}
