// Stateless helpers of the old version: folders of the application, device
// facts, listings and searches of the shared documents folder, text and date
// helpers, section letters of alphabetical lists, size texts and image scaling.
// Every operation reads the file system anew and keeps no state, so any thread
// may call it. Absent results are empty texts or empty optionals.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "oldversion/engine/fileObject.h"
#include "platform/foundation/ImageUtil.h"

// A date: seconds since 1970-01-01 00:00:00 UTC; std::nullopt when absent.
using OldDate = std::optional<int64_t>;

class CommonUtilObject {
  public:
    // User-defaults key of the network interface whose address the Wi-Fi pages
    // show (default kDefaultWifiInterface).
    static constexpr const char* kWifiInterfaceKey = "__wifiInterfaceName__";
    static constexpr const char* kDefaultWifiInterface = "en0";

    // Folders, each ending in "/".
    static std::string temporaryFilePath();
    static std::string documentFilePath();
    static std::string libraryFilePath();

    // Device and application.
    static std::string appName();  // "QX Contacts"
    static std::string deviceName();
    static std::string deviceNameForModel(const std::string& model);
    // The IPv4 address of the Wi-Fi interface (see NetworkInterfaces::preferredIPv4Address);
    // empty when there is none.
    static std::string localIPAddress();
    // The first of the user's preferred languages; "en" when the list is empty.
    static std::string currentLanguage();
    // Replaces the process's preferred languages (start-up and tests); nullopt
    // goes back to the environment's.
    static void setPreferredLanguages(std::optional<std::vector<std::string>> languages);
    static std::vector<std::string> preferredLanguages();
    // The platform's contact sort order: true when lists sort by family name.
    // Set at start-up from the contact store's settings (default: given name first).
    static bool sortOrderByFamilyName();
    static void setSortOrderByFamilyName(bool byFamilyName);
    // The device's region, upper case ("US"): the default locale's region
    // unless replaced (start-up and tests; nullopt goes back to the locale's).
    static std::string deviceRegionCode();
    static void setDeviceRegionCode(std::optional<std::string> region);
    static bool belowOS4();
    static bool belowOS5();
    static bool belowOS6();
    static bool belowOS7();
    // Today as "yyyyMMdd" in the local time zone.
    static std::string currentDate();

    // Texts and comparisons (orderings are negative, 0 or positive).
    static std::string colNameInExcel(int64_t column);
    static bool digitString(const std::string& text);
    static int compareString(const std::string& a, const std::string& b);
    static int caseInsensitiveCompareString(const std::string& a, const std::string& b);
    // Dates of day precision compare by their day in GMT, where they are held.
    static int compareDate(const OldDate& a, const OldDate& b);
    static std::string initialLetter(const std::string& text);
    // Lower-case ISO code, or empty.
    static std::string countryCodeFromName(const std::string& countryName);
    static std::string getFormattedPhoneNumber(const std::string& number);
    static std::string storage2String(uint64_t sizeInKB);
    // Noon UTC of the day the text names, or nullopt.
    static OldDate dateFromString(const std::string& text);
    // "yyyyMMdd" of a date in the local time zone (empty for an absent date).
    static std::string yyyymmddOfDate(const OldDate& date);

    // Dates without a time (birthdays, dates of a contact) are held as 00:00
    // GMT of their day and read back in GMT, so that the day never moves with
    // the device's time zone.
    // 00:00 GMT of the day (month and day from 1); nullopt when the numbers
    // form no day of years 1 to 9999.
    static OldDate gmtDate(int32_t year, int32_t month, int32_t day);
    // The GMT day of a date; false for an absent date.
    static bool gmtDay(const OldDate& date, int32_t& year, int32_t& month, int32_t& day);
    // "yyyyMMdd" and "yyyy-MM-dd" of the GMT day (empty for an absent date).
    static std::string yyyymmddOfGmtDate(const OldDate& date);
    static std::string isoDayOfGmtDate(const OldDate& date);

    // Files.
    static uint64_t sizeOfFilePath(const std::string& path);
    // The row of the file `name` in `folder` (which ends with "/"): its name,
    // modification time and size. False, with `file` untouched, when it is
    // not a regular file (a folder or a device named like one is no file to
    // pick) or cannot be read.
    static bool fileObjectInFolder(const std::string& folder, const std::string& name,
                                   fileObject& file);
    static std::vector<fileObject> filesInSharingFolder(const std::string& extensions,
                                                        const std::string& sortType);
    static bool fileExistInSharingFolder(const std::string& extension);
    static std::string unusedFileNameInSharingFolder(const std::string& name);
    // Depth-first searches below a folder ending in "/"; empty when nothing matches.
    static std::string rootPathOfFileName(const std::string& name, const std::string& rootPath);
    static std::string rootPathOfExtensions(const std::vector<std::string>& extensions,
                                            const std::string& rootPath);
    static std::string findFileWithName(const std::string& name, const std::string& rootPath);
    static std::string findFileWithExtensions(const std::vector<std::string>& extensions,
                                              const std::string& rootPath);
    // The walk of those searches: each folder's entry names in the order the
    // folder lists them, then each real sub-folder in turn (links are not
    // followed), at most kMaxFolderDepth levels down. `visit` is given the
    // folder (ending in "/") and its names; true stops the walk, and the walk
    // then gives true.
    static constexpr int kMaxFolderDepth = 32;
    using FolderVisit =
        std::function<bool(const std::string& folder, const std::vector<std::string>& names)>;
    static bool walkFolders(const std::string& rootPath, const FolderVisit& visit);
    // The entry names of one folder ("." and ".." left out), in the order it
    // lists them; false when it cannot be read.
    static bool namesInFolder(const std::string& folder, std::vector<std::string>& names);
    // Tests: how many folders this process has listed so far (walks included).
    static int64_t foldersListedForTesting();

    // Images.
    static std::pair<float, float> scaledSize(float origWidth, float origHeight, float destMaxWidth,
                                              float destMaxHeight);
    // The image drawn into the whole size (proportions not kept); empty on bad input.
    static RgbaImage imageWithImage(const RgbaImage& image, int width, int height);
    // The image scaled to fill the size and cropped evenly; with transparency the
    // alpha channel is kept (premultiplied), without it every pixel is opaque.
    static RgbaImage imageWithImageScaledToSizeWithCropping(const RgbaImage& image, int width,
                                                            int height,
                                                            bool supportTransparent = false);
};
