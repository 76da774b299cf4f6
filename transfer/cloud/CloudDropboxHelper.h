// The Dropbox client (cloud type 0) over the Dropbox API v2. Dropbox addresses
// files by path, so ids are the lower-case paths the service reports and the
// root is the empty string; no walk is needed. appRootPath is "/Apps/Tabulon/"
// (the application's folder, used only for displayed paths).
//
// Sign-in goes through CloudSignIn; its outcome is announced with
// QXDropboxAuthResultNotification, which every live instance observes and
// reports to its own delegate (success: cloudStorageHelperWithAuthSuccess;
// error or cancel: cloudStorageHelperFailedWithError). Failures of requests go
// straight to cloudStorageHelperFailedWithError; lastError is not used.
//
// Made with std::make_shared (or the factory); threads as CloudStorageHelper.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "transfer/cloud/CloudStorageHelper.h"

class CloudDropboxHelper final : public CloudStorageHelper {
  public:
    static constexpr const char* kAppRootPath = "/Apps/Tabulon/";

    explicit CloudDropboxHelper(ViewController viewController);
    ~CloudDropboxHelper() override;

    std::string cloudName() const override { return "Dropbox"; }
    int32_t initSession() override;
    bool isLinked() override;
    int32_t unlink() override;
    int32_t startAuthentication() override;
    void createFolder(const std::string& folderPath) override;
    void uploadFile(const std::string& filePath, const std::string& destFileName,
                    const std::string& destFolderId) override;
    void getFilesWithFolderPath(const std::string& folderPath) override;
    void getFilesWithFolderId(const std::string& folderId) override;
    void downloadFile(const std::string& fileId, const std::string& destFilePath) override;
    void getAccountName() override;
    void getFolderIdWithPath(const std::string& folderPath) override;

  private:
    void dropboxAuthResultNotification(const Notification& notification);

    NotificationCenter::Registration authObserver_;
};
