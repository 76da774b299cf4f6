// One entry of a file list on screen (a cloud folder listing), and the file
// operations the import, export and Wi-Fi screens share: the application's
// temporary and documents folders, the text of a size, the check of a typed
// file name and the extension of a name. Plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class QXFileObject {
  public:
    bool isFolder = false;
    std::string fileName;
    // Seconds since 1970-01-01 UTC; none when the listing gave no date.
    std::optional<int64_t> modified;
    std::optional<uint64_t> fileSize;
    std::string fileId;

    // The home's temporary folder, ending in "/". Import work goes to its
    // "unzip/", export work to "export/"; received files lie in it directly.
    static std::string temporaryFilePath();
    // The home's documents folder, ending in "/".
    static std::string documentFilePath();

    // "N KB" below 1 MiB (whole KiB, so below 1 KiB reads "0 KB"), then
    // "%.2f MB" below 1 GiB, else "%.2f GB".
    static std::string storage2String(uint64_t bytes);
    // Not empty and free of \ / : * ? " < > |.
    static bool isValidFileName(const std::string& name);
    // The text after the last "." (the whole name without one); case kept.
    static std::string getFileExtension(const std::string& name);

    // Comparisons as -1, 0, 1 (ascending, same, descending).
    // A listing's order: folders first, by name ignoring case; then files,
    // newest first; a file without a date after every dated one.
    int compareModified(const QXFileObject& other) const;
    // By name, ignoring case.
    int compareFileName(const QXFileObject& other) const;
    // For std::sort.
    static bool orderedByModified(const QXFileObject& a, const QXFileObject& b) {
        return a.compareModified(b) < 0;
    }
    static bool orderedByFileName(const QXFileObject& a, const QXFileObject& b) {
        return a.compareFileName(b) < 0;
    }
};
