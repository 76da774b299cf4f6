// The delegate a transfer screen gives its cloud client. A client holds its
// delegate weakly through a shared_ptr, and a screen is a widget its
// navigation controller owns: the screen owns this relay, which passes each
// message on to the screen while the screen lives and its client is the one
// that sent it (the shared Box client may have been taken over by another
// screen meanwhile). Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/cloud/CloudStorageHelper.h"
#include "transfer/cloud/CloudStorageHelperDelegate.h"

class QXCloudRelay : public CloudStorageHelperDelegate {
  public:
    // `screen` receives the messages; `current` names the client it uses now.
    QXCloudRelay(QObject* screen, CloudStorageHelperDelegate* target, std::function<CloudStorageHelper*()> current)
        : screen_(screen), target_(target), current_(std::move(current)) {}
    // Nothing more is passed on (the screen is going).
    void detach() { target_ = nullptr; }

    void cloudStorageHelperAuthFailedWithError(CloudStorageHelper& h, const CloudErrorPtr& e) override {
        if (auto* t = to(h)) t->cloudStorageHelperAuthFailedWithError(h, e);
    }
    void cloudStorageHelperWithAuthSuccess(CloudStorageHelper& h) override {
        if (auto* t = to(h)) t->cloudStorageHelperWithAuthSuccess(h);
    }
    void cloudStorageHelperFailedWithError(CloudStorageHelper& h, const CloudErrorPtr& e) override {
        if (auto* t = to(h)) t->cloudStorageHelperFailedWithError(h, e);
    }
    void cloudStorageHelperUploadFileSuccessWithFileIdSourceFilePath(CloudStorageHelper& h, const std::string& id,
                                                                     const std::string& path) override {
        if (auto* t = to(h)) t->cloudStorageHelperUploadFileSuccessWithFileIdSourceFilePath(h, id, path);
    }
    void cloudStorageHelperDownloadFileSuccessWithFileIdDestFilePath(CloudStorageHelper& h, const std::string& id,
                                                                     const std::string& path) override {
        if (auto* t = to(h)) t->cloudStorageHelperDownloadFileSuccessWithFileIdDestFilePath(h, id, path);
    }
    void cloudStorageHelperCreateFolderFinished(CloudStorageHelper& h, const std::optional<std::string>& id) override {
        if (auto* t = to(h)) t->cloudStorageHelperCreateFolderFinished(h, id);
    }
    void cloudStorageHelperGetFilesFinishedFolderId(CloudStorageHelper& h, const std::vector<CloudStorageFile>& files,
                                                    const std::string& folderId) override {
        if (auto* t = to(h)) t->cloudStorageHelperGetFilesFinishedFolderId(h, files, folderId);
    }
    void cloudStorageHelperUploadProgress(CloudStorageHelper& h, float f) override {
        if (auto* t = to(h)) t->cloudStorageHelperUploadProgress(h, f);
    }
    void cloudStorageHelperDownloadProgress(CloudStorageHelper& h, float f) override {
        if (auto* t = to(h)) t->cloudStorageHelperDownloadProgress(h, f);
    }
    void cloudStorageHelperGetAccountNameFinished(CloudStorageHelper& h, const std::optional<std::string>& n) override {
        if (auto* t = to(h)) t->cloudStorageHelperGetAccountNameFinished(h, n);
    }
    void cloudStorageHelperRetryWithError(CloudStorageHelper& h, const CloudErrorPtr& e) override {
        if (auto* t = to(h)) t->cloudStorageHelperRetryWithError(h, e);
    }
    void cloudStorageHelperGetFolderIdFinished(CloudStorageHelper& h, const std::optional<std::string>& id) override {
        if (auto* t = to(h)) t->cloudStorageHelperGetFolderIdFinished(h, id);
    }

  private:
    CloudStorageHelperDelegate* to(CloudStorageHelper& helper) const {
        if (screen_.isNull() || target_ == nullptr || current_() != &helper) return nullptr;
        return target_;
    }
    QPointer<QObject> screen_;
    CloudStorageHelperDelegate* target_;
    std::function<CloudStorageHelper*()> current_;
};
