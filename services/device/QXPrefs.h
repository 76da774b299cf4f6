// The user's persistent choices of the new screens, kept in the user
// defaults of the application's home. No instances: every operation reads or
// writes one key. A getter gives its key's default when the key is absent
// (or holds a value of another kind); a setter writes the key and flushes
// the defaults file before it returns, and gives 0 or the defaults store's
// negative code (the value then stays in memory and the next flush retries).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class QXPrefs {
  public:
    static constexpr const char* kExportDateFormatterIndexKey =
        "__qx_export_date_formatter_index_qx__";
    static constexpr const char* kAppendTimeStampToFileNameKey =
        "__qx_append_timestamp_to_filename_qx__";
    static constexpr const char* kFileNameTimeStampFormatKey =
        "__qx_filename_timestamp_format_qx__";
    static constexpr const char* kLastExportWayKey = "__qx_last_export_way_qx__";
    static constexpr const char* kDropboxLastExportFolderKey = "__qx_last_dropbox_folder_qx__";
    static constexpr const char* kBoxLastExportFolderKey = "__qx_last_box_folder_qx__";
    static constexpr const char* kGoogleDriveLastExportFolderKey =
        "__qx_last_googledrive_folder_qx__";
    static constexpr const char* kDropboxConnectedKey = "__qx_dropbox_connected_qx__";
    static constexpr const char* kBoxConnectedKey = "__qx_box_connected_qx__";
    static constexpr const char* kGoogleDriveConnectedKey = "__qx_google_drive_connected_qx__";
    static constexpr const char* kHidePhoneContactsCopyKey = "__qx_hide_phone_contacts_copy_qx__";
    static constexpr const char* kPhoneContactsLastSyncTokenKey =
        "__qx_phone_contacts_last_sync_token_qx__";

    static constexpr const char* kDefaultFileNameTimeStampFormat = "yyMMdd";
    static constexpr const char* kDefaultFolder = "/";

    QXPrefs() = delete;

    // Default 0.
    static int32_t getExportDateFormatterIndex();
    [[nodiscard]] static int32_t setExportDateFormatterIndex(int32_t index);
    // Default false.
    static bool getAppendTimeStampToFileName();
    [[nodiscard]] static int32_t setAppendTimeStampToFileName(bool append);
    // Default "yyMMdd".
    static std::string getFileNameTimeStampFormat();
    [[nodiscard]] static int32_t setFileNameTimeStampFormat(const std::string& format);
    // The decimal text of the way index as stored; nothing when absent.
    // Setting nothing removes the key.
    static std::optional<std::string> getLastExportWay();
    [[nodiscard]] static int32_t setLastExportWay(const std::optional<std::string>& way);
    // Folder paths within each drive; default "/".
    static std::string getDropboxLastExportFolder();
    [[nodiscard]] static int32_t setDropboxLastExportFolder(const std::string& folder);
    static std::string getBoxLastExportFolder();
    [[nodiscard]] static int32_t setBoxLastExportFolder(const std::string& folder);
    static std::string getGoogleDriveLastExportFolder();
    [[nodiscard]] static int32_t setGoogleDriveLastExportFolder(const std::string& folder);
    // Default false.
    static bool getDropboxConnected();
    [[nodiscard]] static int32_t setDropboxConnected(bool connected);
    static bool getBoxConnected();
    [[nodiscard]] static int32_t setBoxConnected(bool connected);
    static bool getGoogleDriveConnected();
    [[nodiscard]] static int32_t setGoogleDriveConnected(bool connected);
    static bool getHidePhoneContactsCopy();
    [[nodiscard]] static int32_t setHidePhoneContactsCopy(bool hide);
    // The Base64 text of the change-history token; nothing when absent.
    // Setting nothing removes the key.
    static std::optional<std::string> getPhoneContactsLastSyncToken();
    [[nodiscard]] static int32_t setPhoneContactsLastSyncToken(const std::optional<std::string>& token);
};
