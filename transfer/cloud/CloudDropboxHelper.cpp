#include "transfer/cloud/CloudDropboxHelper.h"

#include "transfer/cloud/CloudTokenStore.h"

namespace {
CloudErrorPtr notYet() { return makeCloudError(kCloudErrNetwork, 0, "not available"); }
}  // namespace

CloudDropboxHelper::CloudDropboxHelper(ViewController viewController) : CloudStorageHelper(kCloudTypeDropbox, viewController) { setAppRootPath(kAppRootPath); }
CloudDropboxHelper::~CloudDropboxHelper() { stopWorkers(); }
int32_t CloudDropboxHelper::initSession() { return 0; }
int32_t CloudDropboxHelper::unlink() { CloudTokenStore::clear(kCloudTypeDropbox); return 0; }
int32_t CloudDropboxHelper::startAuthentication() { return 0; }
void CloudDropboxHelper::createFolder(const std::string&) { deliver([](CloudStorageHelperDelegate& d, CloudStorageHelper& h) { d.cloudStorageHelperFailedWithError(h, notYet()); }); }
void CloudDropboxHelper::uploadFile(const std::string&, const std::string&, const std::string&) { createFolder(""); }
void CloudDropboxHelper::uploadFileCancel() {}
void CloudDropboxHelper::getFilesWithFolderPath(const std::string&) { createFolder(""); }
void CloudDropboxHelper::getFilesWithFolderId(const std::string&) { createFolder(""); }
void CloudDropboxHelper::downloadFile(const std::string&, const std::string&) { createFolder(""); }
void CloudDropboxHelper::downloadFileCancel() {}
void CloudDropboxHelper::getAccountName() { createFolder(""); }
void CloudDropboxHelper::getFolderIdWithPath(const std::string&) { createFolder(""); }
bool CloudDropboxHelper::isLinked() { return CloudTokenStore::load(kCloudTypeDropbox).has_value(); }
void CloudDropboxHelper::dropboxAuthResultNotification(const Notification&) {}
