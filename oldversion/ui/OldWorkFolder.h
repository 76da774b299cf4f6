// The working folder of one job of the old version (an export, the backup
// before an import, the reading of a file for an import, the search index of
// an import's preview): a folder of its
// own under the temporary folder, "<kind>-XXXXXX/" (owner only), where the
// job keeps its working copies under their usual names (the output before it
// is zipped, the photo folder, the unpacked archive). It goes, with all it
// holds, when the last holder lets it go, whatever ended the job (success,
// failure, Stop, Close), so two jobs never share a working file. The removal
// runs on the background queue (the last holder may be a screen).
//
// Making one first clears the folders that earlier runs left behind (a run
// that crashed or was killed): those of any kind that no live job of this
// process holds. Each opening of the old version clears them too, and with
// them the fixed-name working files that older runs kept straight in the
// temporary folder and shared between jobs (their outputs, "images/",
// "importfiles/", "$$$unzip/"); those names are cleared only then, because a
// file uploaded or downloaded for an import lands in the temporary folder
// under its own name, which may be one of them.
//
// A folder is removed outside the lock that making one takes, so a job starts
// while a large folder of an earlier one is still being removed.
//
// Thread-safe: jobs make and drop folders on their own threads.
#pragma once

#include <functional>
#include <memory>
#include <string>

class OldWorkFolder {
  public:
    // The kinds of job; each names its folders.
    static constexpr const char* kExport = "export";
    static constexpr const char* kBackup = "backup";
    static constexpr const char* kImport = "import";
    static constexpr const char* kPreview = "preview";

    // A fresh folder for a job of that kind; nullptr when it cannot be made
    // (the temporary folder is not writable).
    static std::shared_ptr<OldWorkFolder> make(const std::string& kind);

    // Removes the folders that no live job holds, and the older runs' shared
    // working files, from the temporary folder `tmp` (ending in "/"); run off
    // the main thread when the old version opens.
    static void clearLeftovers(const std::string& tmp);

    ~OldWorkFolder();
    OldWorkFolder(const OldWorkFolder&) = delete;
    OldWorkFolder& operator=(const OldWorkFolder&) = delete;

    // Tests: called on the removing thread before each folder is removed.
    static void setRemovingHookForTesting(std::function<void()> hook);

    // The folder's path, ending in "/".
    const std::string& path() const { return path_; }

  private:
    explicit OldWorkFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};
