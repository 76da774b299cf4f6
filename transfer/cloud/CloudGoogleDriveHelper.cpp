#include "transfer/cloud/CloudGoogleDriveHelper.h"

#include "transfer/cloud/CloudTokenStore.h"

namespace {
CloudErrorPtr notYet() { return makeCloudError(kCloudErrNetwork, 0, "not available"); }
}  // namespace

CloudGoogleDriveHelper::CloudGoogleDriveHelper(ViewController viewController) : CloudStorageHelper(kCloudTypeGoogleDrive, viewController) {}
CloudGoogleDriveHelper::~CloudGoogleDriveHelper() { stopWorkers(); }
int32_t CloudGoogleDriveHelper::initSession() { return 0; }
int32_t CloudGoogleDriveHelper::unlink() { CloudTokenStore::clear(kCloudTypeGoogleDrive); return 0; }
int32_t CloudGoogleDriveHelper::startAuthentication() { return 0; }
void CloudGoogleDriveHelper::createFolder(const std::string&) { deliver([](CloudStorageHelperDelegate& d, CloudStorageHelper& h) { d.cloudStorageHelperFailedWithError(h, notYet()); }); }
void CloudGoogleDriveHelper::uploadFile(const std::string&, const std::string&, const std::string&) { createFolder(""); }
void CloudGoogleDriveHelper::uploadFileCancel() {}
void CloudGoogleDriveHelper::getFilesWithFolderPath(const std::string&) { createFolder(""); }
void CloudGoogleDriveHelper::getFilesWithFolderId(const std::string&) { createFolder(""); }
void CloudGoogleDriveHelper::downloadFile(const std::string&, const std::string&) { createFolder(""); }
void CloudGoogleDriveHelper::downloadFileCancel() {}
void CloudGoogleDriveHelper::getAccountName() { createFolder(""); }
void CloudGoogleDriveHelper::getFolderIdWithPath(const std::string&) { createFolder(""); }
std::string CloudGoogleDriveHelper::folderQuery(const std::string&, const std::string&) { return {}; }
std::string CloudGoogleDriveHelper::listQuery(const std::string&) { return {}; }
