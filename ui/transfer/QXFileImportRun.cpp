#include "ui/transfer/QXFileImportRun.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/native/util.h"
#include "platform/ui/IdleTimer.h"
#include "services/model/QXContactSource.h"
#include "ui/main/QXBaseViewController.h"
#include "ui/main/QXFileObject.h"
#include "ui/main/QXStrings.h"
#include "ui/transfer/QXTransferText.h"

std::shared_ptr<QXFileImportRun> QXFileImportRun::make(QXBaseViewController* screen) {
    return std::make_shared<QXFileImportRun>(Key{}, screen);
}

QXFileImportRun::QXFileImportRun(Key, QXBaseViewController* screen) : screen_(screen) {}

QXFileImportRun::~QXFileImportRun() {
    // The screen is going: the task stops here and its late messages find no
    // delegate. The screen's own overlay goes with the screen.
    if (!running_) return;
    if (importTask_ && !vcf_) importTask_->stop();
    if (importVCFTask_ && vcf_) importVCFTask_->stop();
    end();
}

std::string QXFileImportRun::workFolder() { return QXFileObject::temporaryFilePath() + "unzip/"; }

QXBookError QXFileImportRun::start(const std::string& path, const std::string& fileName,
                                   const std::string& removeWhenDone, Finished finished) {
    if (running_) return QXBookError::fromText(QXBookError::Side::File, EBUSY, std::string());
    fileName_ = fileName;
    removeWhenDone_ = removeWhenDone;
    finished_ = std::move(finished);
    vcf_ = util_to_lower(QXFileObject::getFileExtension(fileName)) == "vcf";

    const std::string work = workFolder();
    auto source = QXContactSource::initWithFileName(fileName, work);
    fromContainer_ = std::make_shared<QXSourceContainer>(source);
    int started = 0;
    if (vcf_) {
        importVCFTask_ = QXImportFromVCFTask::initWithImportFilePath(path, work);
        importVCFTask_->setDelegate(weak_from_this());
        started = importVCFTask_->importToContainer(fromContainer_);
    } else {
        importTask_ = QXImportFromExcelFileTask::initWithImportFilePath(path, work);
        importTask_->setDelegate(weak_from_this());
        started = importTask_->importToContainer(fromContainer_);
    }
    if (started != 0) {
        removeCopy();
        return failure(started);
    }
    running_ = true;
    IdleTimer::setIdleTimerDisabled(true);
    if (screen_) {
        std::weak_ptr<QXFileImportRun> weak = weak_from_this();
        screen_->startProgressIndicatorWithMessage(QXLocalizedString("Importing"), [weak] {
            if (auto run = weak.lock()) run->cancel();
        });
    }
    return QXBookError();
}

QXBookError QXFileImportRun::failure(int32_t code) const {
    return QXBookError::fromText(QXBookError::Side::File, code, failureMessage().toStdString());
}

QString QXFileImportRun::failureMessage() const {
    QString message = QXLocalizedFormat("Failed to import file %@.", {QString::fromStdString(fileName_)});
    std::optional<QXError> error;
    if (vcf_ && importVCFTask_) error = importVCFTask_->error();
    if (!vcf_ && importTask_) error = importTask_->error();
    const std::string why = error ? error->localizedMessage() : std::string();
    if (!why.empty()) message += "\n" + QString::fromStdString(why);
    return message;
}

void QXFileImportRun::cancel() {
    if (!running_) return;
    if (vcf_ && importVCFTask_) importVCFTask_->stop();
    if (!vcf_ && importTask_) importTask_->stop();
    end();
    if (screen_) screen_->stopIndicator();
}

void QXFileImportRun::end() {
    if (running_) IdleTimer::setIdleTimerDisabled(false);
    running_ = false;
    removeCopy();
}

void QXFileImportRun::removeCopy() {
    if (removeWhenDone_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(removeWhenDone_, ignored);
    removeWhenDone_.clear();
}

bool QXFileImportRun::isCurrent(const void* task) const {
    if (!running_) return false;
    return vcf_ ? task == importVCFTask_.get() : task == importTask_.get();
}

void QXFileImportRun::showProgress(int64_t total, int64_t progress) {
    if (total >= 1 && screen_)
        screen_->setProgressIndicatorWithProgress(static_cast<float>(progress) / static_cast<float>(total));
}

void QXFileImportRun::finish(int32_t result, bool stopped) {
    end();
    if (screen_) screen_->stopIndicator();
    if (result != 0 && stopped) return;
    // The callback may replace this run's state (a new run) or close the screen.
    Finished finished = finished_;
    if (finished) finished(result == 0 ? QXBookError() : failure(result));
}

void QXFileImportRun::importFromExcelFileTask(QXImportFromExcelFileTask& task, int64_t total, int64_t progress) {
    if (isCurrent(&task)) showProgress(total, progress);
}

void QXFileImportRun::importFromExcelFileTask(QXImportFromExcelFileTask& task, int32_t finishedWithRet) {
    if (isCurrent(&task)) finish(finishedWithRet, task.isStopped());
}

void QXFileImportRun::importFromVCFTask(QXImportFromVCFTask& task, int64_t total, int64_t progress) {
    if (isCurrent(&task)) showProgress(total, progress);
}

void QXFileImportRun::importFromVCFTask(QXImportFromVCFTask& task, int32_t finishedWithRet) {
    if (isCurrent(&task)) finish(finishedWithRet, task.isStopped());
}
