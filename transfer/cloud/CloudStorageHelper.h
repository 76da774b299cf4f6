// The one interface through which the screens talk to a cloud drive: sign-in,
// link state, folder lookup and creation, listings, uploads, downloads, the
// account name and sign-out. A screen obtains a client from the factory by
// cloud type, makes itself (an object it owns through a shared_ptr) the
// delegate, calls initSession(), then the operations.
//
// Threads: every operation is called on the main thread and returns at once;
// the work runs on worker threads the client owns, and every outcome arrives
// as a CloudStorageHelperDelegate message on the main queue (MainQueue::main()).
// A client holds its delegate weakly. Destroying a client stops its running
// transfers and joins its workers; messages still queued for it are dropped.
//
// Sign-in state is not the client's own: the tokens live in the secret store,
// so every instance of one type sees the same sign-in, and unlink() on any of
// them signs all of them out.
//
// Listing rules, the same in every client: a listing of a folder other than
// the drive's root starts with a folder entry ".." (no id, size or date); every
// folder is an entry; a file is an entry only when its name ends with ".zip",
// ".xls", ".csv", ".vcf" or ".xlsx" (compared case-sensitively); entries keep
// the service's order.
//
// Results: the int operations give 0; the clients' failures reach the delegate.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "transfer/cloud/CloudError.h"
#include "transfer/cloud/CloudStorageFile.h"
#include "transfer/cloud/CloudStorageHelperDelegate.h"
#include "transfer/cloud/CloudType.h"

class CloudWorkers;
struct CloudHttpRequest;
struct CloudServiceSettings;

class CloudStorageHelper : public std::enable_shared_from_this<CloudStorageHelper> {
  public:
    // A paged listing is given up, with a failure, when the service keeps
    // saying more entries remain past this many pages, or sends more entries
    // than this in all (the file picker has no use for more).
    static constexpr int kMaxListingPages = 1000;
    static constexpr size_t kMaxListingEntries = 100000;

    // The screen over which a client presents its sign-in: an opaque handle the
    // interface layer sets and reads back; this library never dereferences it.
    using ViewController = void*;

    // Dropbox (0) and Google Drive (1): a new client each call. Box (3): the
    // client of the whole process, made on first use; each call sets its view
    // controller to the given one. Any other type: nullptr. No delegate is set.
    static std::shared_ptr<CloudStorageHelper> getCloudStorageHelper(int32_t cloudType,
                                                                     ViewController viewController);

    virtual ~CloudStorageHelper();
    CloudStorageHelper(const CloudStorageHelper&) = delete;
    CloudStorageHelper& operator=(const CloudStorageHelper&) = delete;

    int32_t cloudType() const { return cloudType_; }
    ViewController viewController() const;
    void setViewController(ViewController viewController);

    // The folder that displayed paths are relative to: "/" unless a client sets
    // its own (Dropbox: "/Apps/Tabulon/").
    std::string appRootPath() const;
    void setAppRootPath(const std::string& path);

    // The error of the last folder walk (Google Drive and Box: folder lookup,
    // creation or listing) whose outcome has reached the main queue, null when
    // it succeeded; a walk's start clears it. Main thread only: each walk
    // carries its own error to the main queue, where this is set just before
    // the delegate hears of the outcome, so a walk started meanwhile neither
    // clears a failure still on its way nor inherits it.
    CloudErrorPtr lastError() const;
    void setLastError(const CloudErrorPtr& error);

    // The receiver of all result messages, held weakly; empty once it has gone.
    std::shared_ptr<CloudStorageHelperDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<CloudStorageHelperDelegate>& delegate);

    // The path shown to the user: appRootPath for no folder; otherwise the folder
    // without one leading "/" appended to appRootPath, with a "/" added when the
    // result does not end with one ("a/b" under "/" gives "/a/b/").
    std::string realFolderPath(const std::optional<std::string>& folder) const;

    // "Dropbox", "Google Drive" or "Box".
    virtual std::string cloudName() const = 0;
    virtual bool supported() const { return true; }
    // Prepares the service client (tokens restored from the secret store). 0.
    virtual int32_t initSession() = 0;
    // Nothing in any client; callers send it when a screen is done with its client.
    virtual void closeSession() {}
    // True when a signed-in session is stored (Dropbox, Box), and when the
    // stored sign-in could not be read (a locked keyring): no new sign-in
    // goes over it, and the operations fail with kCloudErrKeyring. Google
    // Drive always answers false, so its callers always go through
    // startAuthentication().
    virtual bool isLinked() = 0;
    // Signs out: the stored tokens of the service are removed. 0, or
    // kCloudErrKeyring when the secret store could not remove them (a locked
    // keyring): the client stays signed in, and CloudTokenStore::unremovedError
    // is what the screens say.
    virtual int32_t unlink() = 0;
    // The two above for the screens, which never wait on the secret store (a
    // keyring's answer can take seconds, or wait for the user to unlock it):
    // isLinked() or unlink() runs on a background worker, and `done` gets its
    // answer on the main queue. The client is kept alive until `done` has run.
    void checkLinked(std::function<void(bool linked)> done);
    void signOut(std::function<void(int32_t result)> done);
    // Starts the service's sign-in in the desktop browser; the outcome is
    // cloudStorageHelperWithAuthSuccess or a failure message. 0.
    virtual int32_t startAuthentication() = 0;

    // Creates the missing folders of the path; createFolderFinished with the id
    // of its last folder.
    virtual void createFolder(const std::string& folderPath) = 0;
    // Uploads the local file into the folder under the name; uploadProgress,
    // then uploadFileSuccessWithFileIdSourceFilePath with the stored file's id.
    virtual void uploadFile(const std::string& filePath, const std::string& destFileName,
                            const std::string& destFolderId) = 0;
    // Cancels the running upload; it reports nothing more.
    void uploadFileCancel();
    // Resolves the path and lists that folder; getFilesFinishedFolderId.
    virtual void getFilesWithFolderPath(const std::string& folderPath) = 0;
    // Lists the folder; getFilesFinishedFolderId.
    virtual void getFilesWithFolderId(const std::string& folderId) = 0;
    // Writes the file to the local path; downloadProgress, then
    // downloadFileSuccessWithFileIdDestFilePath.
    virtual void downloadFile(const std::string& fileId, const std::string& destFilePath) = 0;
    // Cancels the running download; it reports nothing more and its partial
    // file is removed.
    void downloadFileCancel();
    // getAccountNameFinished with the signed-in user's display name.
    virtual void getAccountName() = 0;
    // Resolves the path without creating anything; getFolderIdFinished with the
    // id, or empty when a folder of the path does not exist.
    virtual void getFolderIdWithPath(const std::string& folderPath) = 0;

  protected:
    // The base initialisation: stores the view controller, no last error,
    // appRootPath "/".
    CloudStorageHelper(int32_t cloudType, ViewController viewController);

    enum class Transfer { Upload, Download };
    using DelegateCall = std::function<void(CloudStorageHelperDelegate&, CloudStorageHelper&)>;
    // Queues a message on the main queue. When it runs, it goes to the delegate
    // set at that moment, if the client and the delegate are both still alive.
    void deliver(DelegateCall call);
    // A walk's outcome: as deliver(), and on the main queue lastError becomes
    // the walk's own error (null for a result) before the message runs.
    void deliverWalk(const CloudErrorPtr& error, DelegateCall call);
    // A walk's failure: deliverWalk with the failure message.
    void deliverWalkFailure(const CloudErrorPtr& error);
    // A transfer's progress hook: each new whole percent reaches the
    // delegate's upload or download progress message, unless the transfer has
    // been cancelled by then. With `needsTotal`, counts of an unknown total are
    // not reported.
    std::function<void(int64_t, int64_t)> progressReporter(Transfer transfer,
                                                           std::shared_ptr<std::atomic<bool>> cancel,
                                                           bool needsTotal = false);
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;
    // The cancel flag of a new upload or download, which uploadFileCancel() or
    // downloadFileCancel() sets from then on (main thread).
    CancelFlag newTransfer(Transfer transfer);
    using FailureHook = std::function<void(const CloudErrorPtr&)>;
    // A transfer's failure report, for its worker: unless the transfer has been
    // cancelled, `before` runs (Box signs out on 401) and the error reaches the
    // delegate's failure message; with `keepsLastError` (Box) it also becomes
    // lastError on the main queue.
    FailureHook transferFailure(CancelFlag cancel, FailureHook before = {}, bool keepsLastError = false);
    // The download that every client shares, run on its worker: the
    // destination's name must be usable on this computer; the client's request
    // (address, method, headers) gets the destination file, the cancel flag,
    // the stop check and the progress hook, is signed and performed. Success
    // reaches the delegate unless cancelled; a failure goes to `fail`.
    void performDownload(CloudHttpRequest r, const CloudServiceSettings& s, const std::string& fileId,
                         const std::string& destFilePath, const CancelFlag& cancel, const FailureHook& fail,
                         bool progressNeedsTotal = false);
    // The upload's success message with the stored file's id, unless cancelled.
    void deliverUploaded(const std::string& fileId, const std::string& filePath, const CancelFlag& cancel);
    // Signs out because the service refused the sign-in, where nobody waits
    // for the result (a worker, a failed sign-in): the failure reported is
    // the service's own, and a sign-out the secret store refused is logged.
    void signOutAfterRefusal();
    // Runs work on a worker thread the client owns; the client's destructor
    // (stopWorkers()) asks running work to stop and joins it.
    void runWorker(std::function<void()> work);
    // True once the client is going away: running transfers abort.
    bool stopping() const;
    // Called first by each client's destructor, before its own members go.
    void stopWorkers();

  private:
    // Runs `ask` on a background worker and hands its result to `done` on the main queue.
    void askInBackground(std::function<int32_t(CloudStorageHelper&)> ask, std::function<void(int32_t)> done);
    // Queues the message; with `setsLastError`, lastError becomes `error` first.
    void post(DelegateCall call, bool setsLastError, CloudErrorPtr error);

    const int32_t cloudType_;
    mutable std::mutex mutex_;
    ViewController viewController_ = nullptr;
    std::string appRootPath_ = "/";
    CloudErrorPtr lastError_;
    std::weak_ptr<CloudStorageHelperDelegate> delegate_;
    std::unique_ptr<CloudWorkers> workers_;
    CancelFlag uploadCancel_;
    CancelFlag downloadCancel_;
};
