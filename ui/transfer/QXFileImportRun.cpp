#include "ui/transfer/QXFileImportRun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/foundation/GlobalQueue.h"
#include "platform/native/util.h"
#include "platform/ui/IdleTimer.h"
#include "platform/ui/MainQueueContext.h"
#include "platform/ui/ProgressOverlay.h"
#include "services/model/QXContactSource.h"
#include "transfer/wifi/WiFiPortRegistry.h"
#include "ui/main/base/QXBaseViewController.h"
#include "ui/main/global/QXFileObject.h"
#include "ui/main/global/QXStrings.h"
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

void QXFileImportRun::clearLeftoverWork() {
    namespace fs = std::filesystem;
    const fs::path work = fs::path(workFolder()).parent_path();
    const fs::path tmp = work.parent_path();
    const std::string asidePrefix = work.filename().string() + ".left-";
    // Every process that runs imports on this home holds the home's import
    // lock shared while it lives (the kernel lets it go when the process
    // ends, killed or not). Two processes can run on one home: the single
    // instance is told by a socket in each one's runtime folder, which two
    // sessions may not share. Only a start that gets the lock alone clears:
    // any other leaves the folder to the import that may be under way. The
    // lock file is never opened through a link: nothing is made elsewhere.
    const int lock = ::open((tmp / "imports.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return;  // no lock to be had: nothing is taken away
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        (void)::flock(lock, LOCK_SH | LOCK_NB);
        return;
    }
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(work, ignored))) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        fs::rename(work, tmp / (asidePrefix + std::to_string(::getpid()) + "-" + std::to_string(stamp)), ignored);
    }
    // Shared from now on: a later start beside this one clears nothing. The
    // descriptor stays open for the life of the process.
    (void)::flock(lock, LOCK_SH);
    GlobalQueue::shared().dispatchAsync([tmp, asidePrefix] {
        std::error_code error;
        for (fs::directory_iterator it(tmp, error), end; !error && it != end; it.increment(error)) {
            if (it->path().filename().string().rfind(asidePrefix, 0) != 0) continue;
            std::error_code notRemoved;
            fs::remove_all(it->path(), notRemoved);  // a link goes, never what it points at
        }
    });
}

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
    // An upload of the same name meanwhile is stored beside this file, never over it.
    WiFiPortRegistry::shared().markInUse(this, path);
    IdleTimer::setIdleTimerDisabled(true);
    progress_.reset();
    showOverlay();
    return QXBookError();
}

void QXFileImportRun::showOverlay() {
    if (!running_ || !screen_) return;
    std::weak_ptr<QXFileImportRun> weak = weak_from_this();
    screen_->startProgressIndicatorWithMessage(QXLocalizedString("Importing"), [weak] {
        if (auto run = weak.lock()) run->cancel();
    });
    if (progress_) screen_->setProgressIndicatorWithProgress(*progress_);
}

void QXFileImportRun::say(const QString& message) {
    if (!running_ || !screen_) return;
    if (screen_->hud() == nullptr) showOverlay();
    if (ProgressOverlay* hud = screen_->hud()) hud->setLabelText(message);
    const uint64_t said = ++said_;
    std::weak_ptr<QXFileImportRun> weak = weak_from_this();
    const MainQueueContext main(screen_);
    main.postAfterSeconds(QXBaseViewController::kToastSeconds, [weak, said] {
        auto run = weak.lock();
        if (!run || run->said_ != said || !run->running_ || !run->screen_) return;
        if (ProgressOverlay* hud = run->screen_->hud()) hud->setLabelText(QXLocalizedString("Importing"));
    });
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
    WiFiPortRegistry::shared().releaseInUse(this);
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
    if (total < 1) return;
    progress_ = static_cast<float>(progress) / static_cast<float>(total);
    if (screen_) screen_->setProgressIndicatorWithProgress(*progress_);
}

void QXFileImportRun::finish(int32_t result, bool stopped) {
    end();
    if (screen_) screen_->stopIndicator();
    if (result != 0 && stopped) return;
    // The callback may replace this run's state (a new run) or close the screen.
    Finished finished = finished_;
    // The cards passed over go with the contacts read, as the columns a
    // workbook left out do: the pages that show what was read say them.
    if (result == 0 && vcf_ && importVCFTask_ && fromContainer_)
        fromContainer_->setPassedOverCards(importVCFTask_->passedOverCards());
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
