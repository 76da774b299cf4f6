/*
 * Maps a cloud type to its settings keys and client, and reads or writes the old version's global
 * settings through those keys. An unknown type gets an empty key, which each caller tests before
 * going further.
 */
#include "oldversion/ui/transfer/OldCloudSettings.h"

#include "oldversion/engine/ParamsObject.h"

namespace {

OldCloudSettings::Factory& factory() {
    static OldCloudSettings::Factory f;
    return f;
}

}  // namespace

// An unknown type is refused before the factory is looked at, so an installed factory is not asked
// for it either.
std::shared_ptr<CloudStorageHelper> OldCloudSettings::makeClient(int32_t cloudType, void* screen) {
    if (folderKey(cloudType).empty()) return nullptr;
    return factory() ? factory()(cloudType, screen) : CloudStorageHelper::getCloudStorageHelper(cloudType, screen);
}

void OldCloudSettings::setFactoryForTesting(Factory f) { factory() = std::move(f); }

std::string OldCloudSettings::folderKey(int32_t cloudType) {
    switch (cloudType) {
        case kCloudTypeDropbox: return "Default_Folder_Dropbox";
        case kCloudTypeGoogleDrive: return "Default_Folder_GoogleDrive";
        case kCloudTypeBox: return "Default_Folder_Box";
        default: return {};
    }
}

std::string OldCloudSettings::loginedKey(int32_t cloudType) {
    switch (cloudType) {
        case kCloudTypeDropbox: return "Dropbox_Logined";
        case kCloudTypeGoogleDrive: return "GoogleDrive_Logined";
        case kCloudTypeBox: return "Box_Logined";
        default: return {};
    }
}

// The result is never empty: missing settings, an unknown type and a blank value all end as "/".
// SelectFromCloudViewController reads its last character without a test.
std::string OldCloudSettings::defaultFolder(int32_t cloudType) {
    const std::shared_ptr<ParamsObject> params = gGlobalParams();
    const std::string key = folderKey(cloudType);
    std::string folder = params && !key.empty() ? params->getAParam(key) : std::string();
    return folder.empty() ? std::string("/") : folder;
}

void OldCloudSettings::setLogined(int32_t cloudType) {
    const std::shared_ptr<ParamsObject> params = gGlobalParams();
    const std::string key = loginedKey(cloudType);
    if (params && !key.empty()) params->setAParam(key, "YES");
}
