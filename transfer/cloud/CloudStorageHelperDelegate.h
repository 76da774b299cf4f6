// The receiver of a cloud client's results. Every message is delivered on the
// main queue (MainQueue::main()), progress included. A client holds its
// delegate weakly: a delegate that has gone (its last shared_ptr released)
// receives nothing more, and messages still queued for it are dropped.
//
// The first three messages must be answered; the others have empty defaults,
// so a delegate overrides only those it wants (an optional message reaches
// only a delegate that implements it).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "transfer/cloud/CloudError.h"
#include "transfer/cloud/CloudStorageFile.h"

class CloudStorageHelper;

class CloudStorageHelperDelegate {
  public:
    virtual ~CloudStorageHelperDelegate() = default;

    // Sign-in failed or was refused (Google Drive, Box; Box sends no error when
    // the user closed the sign-in).
    virtual void cloudStorageHelperAuthFailedWithError(CloudStorageHelper& helper,
                                                       const CloudErrorPtr& error) = 0;
    // Sign-in finished; the caller continues its pending operation.
    virtual void cloudStorageHelperWithAuthSuccess(CloudStorageHelper& helper) = 0;
    // A request failed (Dropbox reports a failed or cancelled sign-in this way
    // too). The error may be null.
    virtual void cloudStorageHelperFailedWithError(CloudStorageHelper& helper,
                                                   const CloudErrorPtr& error) = 0;

    // An upload finished: the stored file's id on the drive, the local source.
    virtual void cloudStorageHelperUploadFileSuccessWithFileIdSourceFilePath(
        CloudStorageHelper&, const std::string& /*fileId*/, const std::string& /*sourceFilePath*/) {}
    // A download finished: the file id, the local destination.
    virtual void cloudStorageHelperDownloadFileSuccessWithFileIdDestFilePath(
        CloudStorageHelper&, const std::string& /*fileId*/, const std::string& /*destFilePath*/) {}
    // createFolder() finished with the id of the path's last folder (empty
    // when the path had no folder to make, Google Drive).
    virtual void cloudStorageHelperCreateFolderFinished(CloudStorageHelper&,
                                                        const std::optional<std::string>& /*folderId*/) {}
    // A listing finished: its entries and the listed folder's id.
    virtual void cloudStorageHelperGetFilesFinishedFolderId(CloudStorageHelper&,
                                                            const std::vector<CloudStorageFile>& /*files*/,
                                                            const std::string& /*folderId*/) {}
    // The fraction of an upload / a download done, 0 to 1.
    virtual void cloudStorageHelperUploadProgress(CloudStorageHelper&, float /*fraction*/) {}
    virtual void cloudStorageHelperDownloadProgress(CloudStorageHelper&, float /*fraction*/) {}
    // getAccountName() finished; empty before a sign-in (Google Drive).
    virtual void cloudStorageHelperGetAccountNameFinished(CloudStorageHelper&,
                                                          const std::optional<std::string>& /*name*/) {}
    // Box only: a folder walk was refused as unauthorised; the caller may repeat it.
    virtual void cloudStorageHelperRetryWithError(CloudStorageHelper&, const CloudErrorPtr& /*error*/) {}
    // getFolderIdWithPath() finished; empty when a folder of the path is missing.
    virtual void cloudStorageHelperGetFolderIdFinished(CloudStorageHelper&,
                                                       const std::optional<std::string>& /*folderId*/) {}
};
