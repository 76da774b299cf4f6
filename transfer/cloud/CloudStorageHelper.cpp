/*
 * Runs the part of a cloud client that does not depend on the service: its worker threads, its
 * cancel flags and the way results travel back. An operation takes a cancel flag from
 * newTransfer() and does its blocking work on a worker; progress, success and failure then go
 * through post(), which hops to the main queue and looks up the delegate there. The cancel flag is
 * shared by the worker and its queued messages, so a cancel also silences what is already queued.
 * Sign-in checks take a separate route over the global queue and keep the client alive until they
 * have answered.
 */
#include "transfer/cloud/CloudStorageHelper.h"

#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/native/util_native.h"
#include "transfer/cloud/CloudBoxHelper.h"
#include "transfer/cloud/CloudClientUtil.h"
#include "transfer/cloud/CloudDropboxHelper.h"
#include "transfer/cloud/CloudGoogleDriveHelper.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/CloudSession.h"
#include "transfer/cloud/CloudWorkers.h"

// Each start also reaps the threads that have finished, so a long-lived client does not pile up
// threads waiting to be joined.
void CloudWorkers::start(std::function<void()> work) {
    std::list<Entry> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Work offered after the stop is dropped without running; otherwise a thread could enter
        // the list after stopAndJoin() had emptied it and never be joined.
        if (stopping_) return;
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->done->load()) {
                // The successor is taken before the splice, because afterwards the iterator walks
                // the other list.
                auto next = std::next(it);
                finished.splice(finished.end(), threads_, it);
                it = next;
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back(Entry{std::thread([work = std::move(work), done] {
                                     work();
                                     // Set as the worker's last step, so a join made on the
                                     // strength of this flag has next to nothing to wait for.
                                     done->store(true);
                                 }),
                                 done});
    }
    // Joined after the lock is released, so other callers of start() are not held up.
    for (auto& entry : finished) entry.thread.join();
}

void CloudWorkers::stopAndJoin() {
    std::list<Entry> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Taking the list out under the lock lets the joins run without it: a worker that calls
        // start() meanwhile gets the mutex and returns instead of deadlocking. A second call finds
        // an empty list.
        all.swap(threads_);
    }
    for (auto& entry : all) {
        // A thread cannot join itself; std::thread::join would throw here.
        if (entry.thread.get_id() == std::this_thread::get_id()) {
            entry.thread.detach();  // the last owner let go inside its own worker
        } else {
            entry.thread.join();
        }
    }
}

CloudStorageHelper::CloudStorageHelper(int32_t cloudType, ViewController viewController)
    : cloudType_(cloudType), viewController_(viewController), workers_(std::make_unique<CloudWorkers>()) {}

CloudStorageHelper::~CloudStorageHelper() { stopWorkers(); }

std::shared_ptr<CloudStorageHelper> CloudStorageHelper::getCloudStorageHelper(int32_t cloudType,
                                                                             ViewController viewController) {
    switch (cloudType) {
        case kCloudTypeDropbox:
            return std::make_shared<CloudDropboxHelper>(viewController);
        case kCloudTypeGoogleDrive:
            return std::make_shared<CloudGoogleDriveHelper>(viewController);
        case kCloudTypeBox: {
            static std::mutex mutex;
            static std::shared_ptr<CloudStorageHelper> shared;
            // Guards both the one-time creation and the reading of the shared pointer.
            std::lock_guard<std::mutex> lock(mutex);
            if (!shared) shared = std::make_shared<CloudBoxHelper>(viewController);
            // The constructor saw only the first caller's view controller, so later calls have to
            // set theirs here.
            shared->setViewController(viewController);
            return shared;
        }
        default:
            return nullptr;
    }
}

CloudStorageHelper::ViewController CloudStorageHelper::viewController() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return viewController_;
}

void CloudStorageHelper::setViewController(ViewController viewController) {
    std::lock_guard<std::mutex> lock(mutex_);
    viewController_ = viewController;
}

std::string CloudStorageHelper::appRootPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return appRootPath_;
}

void CloudStorageHelper::setAppRootPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    appRootPath_ = path;
}

CloudErrorPtr CloudStorageHelper::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

void CloudStorageHelper::setLastError(const CloudErrorPtr& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_ = error;
}

std::shared_ptr<CloudStorageHelperDelegate> CloudStorageHelper::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void CloudStorageHelper::setDelegate(const std::weak_ptr<CloudStorageHelperDelegate>& delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
}

std::string CloudStorageHelper::realFolderPath(const std::optional<std::string>& folder) const {
    std::string root = appRootPath();
    if (!folder) return root;
    std::string rest = *folder;
    // Only one slash goes: "/a/b" under "/" gives "/a/b/", while "//a" gives "//a/". An empty
    // folder under "/" stays "/".
    if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    std::string path = root + rest;
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::function<void(int64_t, int64_t)> CloudStorageHelper::progressReporter(
    Transfer transfer, std::shared_ptr<std::atomic<bool>> cancel, bool needsTotal) {
    // Held by pointer because std::function may be copied, and all copies must share one record of
    // what was already reported.
    auto gate = std::make_shared<CloudProgressGate>();
    return [this, transfer, gate, cancel = std::move(cancel), needsTotal](int64_t done, int64_t total) {
        if (needsTotal && total < 1) return;
        std::optional<float> f = gate->next(done, total);
        if (!f) return;
        deliver([f, cancel, transfer](CloudStorageHelperDelegate& d, CloudStorageHelper& h) {
            // Checked when the message runs, not when it is queued, so progress queued before a
            // cancel stays silent.
            if (cancel->load()) return;
            if (transfer == Transfer::Upload)
                d.cloudStorageHelperUploadProgress(h, *f);
            else
                d.cloudStorageHelperDownloadProgress(h, *f);
        });
    };
}

CloudStorageHelper::CancelFlag CloudStorageHelper::newTransfer(Transfer transfer) {
    // Every transfer gets a fresh flag, so an earlier cancel does not stop the new one; from here
    // on the cancel call reaches only the newest transfer of its direction.
    CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    (transfer == Transfer::Upload ? uploadCancel_ : downloadCancel_) = cancel;
    return cancel;
}

void CloudStorageHelper::uploadFileCancel() {
    if (uploadCancel_) uploadCancel_->store(true);
}

void CloudStorageHelper::downloadFileCancel() {
    if (downloadCancel_) downloadCancel_->store(true);
}

CloudStorageHelper::FailureHook CloudStorageHelper::transferFailure(CancelFlag cancel, FailureHook before,
                                                                    bool keepsLastError) {
    return [this, cancel = std::move(cancel), before = std::move(before), keepsLastError](const CloudErrorPtr& error) {
        // This check on the worker keeps a cancelled transfer from running `before`, which may
        // sign the user out; the one below catches a cancel that arrives while the message is
        // queued.
        if (cancel->load()) return;
        if (before) before(error);
        post(
            [error, cancel](CloudStorageHelperDelegate& d, CloudStorageHelper& h) {
                if (!cancel->load()) d.cloudStorageHelperFailedWithError(h, error);
            },
            keepsLastError, error);
    };
}

void CloudStorageHelper::performDownload(CloudHttpRequest r, const CloudServiceSettings& s, const std::string& fileId,
                                         const std::string& destFilePath, const CancelFlag& cancel,
                                         const FailureHook& fail, bool progressNeedsTotal) {
    // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // leaf.
    std::string leaf = destFilePath.substr(destFilePath.find_last_of('/') + 1);
    // The leaf must pass through the mapping unchanged: "a.zip" is accepted, "a\b.zip" would
    // become "a_b.zip" and is refused, as is the empty leaf of "/tmp/".
    if (!cloudLocalFileName(leaf) || *cloudLocalFileName(leaf) != leaf) {
        return fail(makeCloudError(kCloudErrBadName, 0, "The file name cannot be used on this computer."));
    }
    r.what = "download";
    r.outputFile = destFilePath;
    r.cancel = cancel;
    r.stopping = [this] { return stopping(); };
    r.downloadProgress = progressReporter(Transfer::Download, cancel, progressNeedsTotal);
    CloudHttpResponse response;
    if (CloudErrorPtr error = CloudSession::performSigned(cloudType(), s, r, "the download", response)) {
        return fail(error);
    }
    util_log_native(cloudName() + ": downloaded " + fileId);
    deliver([fileId, destFilePath, cancel](CloudStorageHelperDelegate& d, CloudStorageHelper& h) {
        if (!cancel->load()) d.cloudStorageHelperDownloadFileSuccessWithFileIdDestFilePath(h, fileId, destFilePath);
    });
}

void CloudStorageHelper::deliverUploaded(const std::string& fileId, const std::string& filePath,
                                         const CancelFlag& cancel) {
    deliver([fileId, filePath, cancel](CloudStorageHelperDelegate& d, CloudStorageHelper& h) {
        if (!cancel->load()) d.cloudStorageHelperUploadFileSuccessWithFileIdSourceFilePath(h, fileId, filePath);
    });
}

void CloudStorageHelper::deliver(DelegateCall call) { post(std::move(call), false, nullptr); }

void CloudStorageHelper::deliverWalk(const CloudErrorPtr& error, DelegateCall call) {
    post(std::move(call), true, error);
}

void CloudStorageHelper::deliverWalkFailure(const CloudErrorPtr& error) {
    deliverWalk(error, [error](CloudStorageHelperDelegate& d, CloudStorageHelper& h) {
        d.cloudStorageHelperFailedWithError(h, error);
    });
}

void CloudStorageHelper::post(DelegateCall call, bool setsLastError, CloudErrorPtr error) {
    // A weak reference, so a queued message does not prolong the client's life.
    std::weak_ptr<CloudStorageHelper> weakSelf = weak_from_this();
    MainQueue::main().post([weakSelf, call = std::move(call), setsLastError, error = std::move(error)] {
        std::shared_ptr<CloudStorageHelper> self = weakSelf.lock();
        if (!self || self->stopping()) return;
        // Done before the delegate is looked up, so lastError is right even when nobody listens.
        if (setsLastError) self->setLastError(error);
        std::shared_ptr<CloudStorageHelperDelegate> target = self->delegate();
        if (!target) return;
        call(*target, *self);
    });
}

void CloudStorageHelper::runWorker(std::function<void()> work) { workers_->start(std::move(work)); }

bool CloudStorageHelper::stopping() const { return workers_->stopping(); }

void CloudStorageHelper::stopWorkers() { workers_->stopAndJoin(); }

void CloudStorageHelper::signOutAfterRefusal() {
    if (unlink() != 0)
        util_log_native(cloudName() + ": the refused sign-in could not be removed from the keyring");
}

void CloudStorageHelper::checkLinked(std::function<void(bool)> done) {
    askInBackground([](CloudStorageHelper& h) { return h.isLinked() ? 1 : 0; },
                    [done = std::move(done)](int32_t linked) { done(linked != 0); });
}

void CloudStorageHelper::signOut(std::function<void(int32_t)> done) {
    askInBackground([](CloudStorageHelper& h) { return h.unlink(); }, std::move(done));
}

void CloudStorageHelper::askInBackground(std::function<int32_t(CloudStorageHelper&)> ask,
                                         std::function<void(int32_t)> done) {
    // The lambda is mutable so that self can really be moved on; from a const capture it would be
    // copied, and the background thread could drop the last reference.
    GlobalQueue::shared().dispatchAsync(
        [self = shared_from_this(), ask = std::move(ask), done = std::move(done)]() mutable {
            const int32_t result = ask(*self);
            // The client goes back to the main queue with the answer, so that
            // its last owner, if this is one, lets it go there.
            MainQueue::main().post([self = std::move(self), done = std::move(done), result] { done(result); });
        });
}
