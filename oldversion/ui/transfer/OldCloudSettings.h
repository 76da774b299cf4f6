// The old version's cloud settings and client factory, shared by the export
// transfer screen, the cloud file picker and the Import tab: the
// destination / start folder of each drive (`Default_Folder_Dropbox`,
// `Default_Folder_GoogleDrive`, `Default_Folder_Box`), the signed-in flags
// (`Dropbox_Logined`, `GoogleDrive_Logined`, `Box_Logined`) in the process's
// old-version settings, and where clients come from (the cloud library's
// factory unless a test installs its own).
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "transfer/cloud/CloudStorageHelper.h"

class OldCloudSettings {
  public:
    // Dropbox keeps the application's files under this folder.
    static constexpr const char* kDropboxAppRoot = "/Apps/Tabulon/";

    using Factory =
        std::function<std::shared_ptr<CloudStorageHelper>(int32_t cloudType, CloudStorageHelper::ViewController)>;

    // A client of the type presenting its sign-in over `screen`; null for a type not offered.
    static std::shared_ptr<CloudStorageHelper> makeClient(int32_t cloudType, void* screen);
    static void setFactoryForTesting(Factory factory);

    // The settings keys of a type; empty for a type not offered.
    static std::string folderKey(int32_t cloudType);
    static std::string loginedKey(int32_t cloudType);
    // The drive's folder setting, "/" when it is empty (or no settings are loaded).
    static std::string defaultFolder(int32_t cloudType);
    // Records that the drive is signed in ("YES").
    static void setLogined(int32_t cloudType);
};
