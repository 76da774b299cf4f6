// The Box client (cloud type 3) over the Box content API 2.0. One instance
// serves the whole process (the factory's); its view controller and delegate
// are those of the screen that used it last.
//
// Tokens live in the secret store item "box_api_auth_data" (CloudTokenStore).
// Folder paths start at the Box root "0"; walks run on worker threads and
// report after the walk: HTTP 401 during walks is offered back to the caller
// with cloudStorageHelperRetryWithError three times between two initSession()
// calls, the fourth signs out and fails. HTTP 401 elsewhere signs out at once.
// An upload takes a free name in the target folder ("book (2).xls",
// "book (3).xls", ...) and reports the uploaded file's id.
//
// Made with std::make_shared (or the factory); threads as CloudStorageHelper.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "transfer/cloud/CloudSettings.h"
#include "transfer/cloud/CloudStorageHelper.h"

class CloudBoxHelper final : public CloudStorageHelper {
  public:
    static constexpr const char* kKeychainItem = "box_api_auth_data";
    static constexpr const char* kRootId = "0";

    explicit CloudBoxHelper(ViewController viewController);
    ~CloudBoxHelper() override;

    std::string cloudName() const override { return "Box"; }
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

    // The name an upload takes in a folder holding these file names: the name
    // itself when free, else "%s (%d)%s" with the first free number from 2.
    static std::string freeName(const std::string& name, const std::vector<std::string>& fileNames);
    // The components of a folder path (trimmed, empty ones skipped).
    static std::vector<std::string> pathComponents(const std::string& path);

  private:
    // The failure report of Box transfers: a 401 signs out, and the error is
    // kept as lastError (on the main thread).
    FailureHook transferFailed(const CancelFlag& cancel);
    void afterWalk(const CloudErrorPtr& error);
    // Resolves the path's folders from the root, on a worker: false when a
    // listing failed (already reported through afterWalk); otherwise `current`
    // is the last folder's id, or empty when a folder of the path is missing.
    bool walkFolders(const CloudServiceSettings& settings, const std::vector<std::string>& parts,
                     std::optional<std::string>& current);
    void listFolder(const CloudServiceSettings& settings, const std::string& folderId);

    std::atomic<int> retryTimes_{0};
};
