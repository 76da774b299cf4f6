#include "transfer/cloud/CloudBoxHelper.h"

#include "transfer/cloud/CloudTokenStore.h"

namespace {
CloudErrorPtr notYet() { return makeCloudError(kCloudErrNetwork, 0, "not available"); }
}  // namespace

CloudBoxHelper::CloudBoxHelper(ViewController viewController) : CloudStorageHelper(kCloudTypeBox, viewController) {}
CloudBoxHelper::~CloudBoxHelper() { stopWorkers(); }
int32_t CloudBoxHelper::initSession() { return 0; }
int32_t CloudBoxHelper::unlink() { CloudTokenStore::clear(kCloudTypeBox); return 0; }
int32_t CloudBoxHelper::startAuthentication() { return 0; }
void CloudBoxHelper::createFolder(const std::string&) { deliver([](CloudStorageHelperDelegate& d, CloudStorageHelper& h) { d.cloudStorageHelperFailedWithError(h, notYet()); }); }
void CloudBoxHelper::uploadFile(const std::string&, const std::string&, const std::string&) { createFolder(""); }
void CloudBoxHelper::uploadFileCancel() {}
void CloudBoxHelper::getFilesWithFolderPath(const std::string&) { createFolder(""); }
void CloudBoxHelper::getFilesWithFolderId(const std::string&) { createFolder(""); }
void CloudBoxHelper::downloadFile(const std::string&, const std::string&) { createFolder(""); }
void CloudBoxHelper::downloadFileCancel() {}
void CloudBoxHelper::getAccountName() { createFolder(""); }
void CloudBoxHelper::getFolderIdWithPath(const std::string&) { createFolder(""); }
bool CloudBoxHelper::isLinked() { return CloudTokenStore::load(kCloudTypeBox).has_value(); }
std::string CloudBoxHelper::freeName(const std::string& name, const std::vector<std::string>&) { return name; }
std::vector<std::string> CloudBoxHelper::pathComponents(const std::string&) { return {}; }
void CloudBoxHelper::afterWalk(const CloudErrorPtr&) {}
