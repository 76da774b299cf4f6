// The Google Drive client (cloud type 1) over the Drive API v3 file resource.
// Drive addresses folders by id, so every path operation walks the path from
// "root", one name lookup per folder, on a worker thread; a failed request of
// a walk ends it: its error reaches the delegate as
// cloudStorageHelperFailedWithError (and lastError, on the main thread), and
// the walk sends no result.
//
// isLinked() is always false: callers go through startAuthentication(), which
// restores a stored sign-in without the browser when there is one (the
// drive.file scope is asked for); a stored sign-in that could not be read (a
// locked keyring) fails the sign-in with kCloudErrKeyring, without the browser. getAccountName() answers with the name of
// the user signed in through this instance (empty before).
//
// Made with std::make_shared (or the factory); threads as CloudStorageHelper.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "transfer/cloud/CloudStorageHelper.h"

class CloudGoogleDriveHelper final : public CloudStorageHelper {
  public:
    static constexpr const char* kRootId = "root";
    static constexpr const char* kFolderType = "application/vnd.google-apps.folder";
    static constexpr const char* kScope = "https://www.googleapis.com/auth/drive.file";
    // A listing asks for pages of at most this many entries, and follows
    // "nextPageToken" up to the listing bounds of CloudStorageHelper.
    static constexpr int kPageSize = 1000;

    explicit CloudGoogleDriveHelper(ViewController viewController);
    ~CloudGoogleDriveHelper() override;

    std::string cloudName() const override { return "Google Drive"; }
    int32_t initSession() override;
    bool isLinked() override { return false; }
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

    // The query of a folder lookup: the name with "\" and "'" escaped.
    static std::string folderQuery(const std::string& name, const std::string& parentId);
    // The query of a listing.
    static std::string listQuery(const std::string& folderId);

  private:
    // The steps of a walk, on its worker. Each sets `error` when its request
    // failed; the walk's error travels with it, never through shared state.
    // The folder's id under the parent, or none when it does not exist.
    std::optional<std::string> getFolderIdWithParentId(const std::string& parentId,
                                                       const std::string& folderName, CloudErrorPtr& error);
    // The id of the folder made under the parent.
    std::optional<std::string> createFolderIdWithParentId(const std::string& parentId,
                                                          const std::string& folderName, CloudErrorPtr& error);
    // The path's last folder from "root", or none when a folder of it is missing.
    std::optional<std::string> walkFolders(const std::vector<std::string>& parts, CloudErrorPtr& error);
    // The listing of the folder, all its pages.
    std::vector<CloudStorageFile> getFiles(const std::string& folderId, CloudErrorPtr& error);
    // Lists the folder and delivers the listing or its failure.
    void listFolder(const std::string& folderId);
    void fetchUserName();

    mutable std::mutex stateMutex_;
    bool authorised_ = false;  // this instance's session carries the user's tokens
    std::optional<std::string> userName_;
};
