// The reading step of an old-version import, between picking a file and its
// preview: the file is copied (a .xls, .xlsx, .csv or .vcf file, extension in
// any case) or unpacked (anything else is taken for a zip archive) into a
// work folder under the temporary folder, the contact file is found inside an
// archive, its column layout is recognised and its data rows are counted.
//
// Work folders, inside the reading's own OldWorkFolder: "importfiles/" (the
// copy, named "contacts" plus the lower-case extension) and "$$$unzip/" (the
// unpacked archive). A reading that does not end in kRead (failed or
// cancelled) removes them; otherwise the outcome holds the folder for the
// preview and the run, and it goes when the last of them lets it go.
//
// Encrypted archives: the export password of the settings is tried silently
// first; then the reader asks through the ZipPasswordExchange ("%@ is
// encrypted." the first time, "The password is incorrect." afterwards) and
// waits on it (a condition variable) until the user answers or gives up.
//
// Threads: read() runs on a worker thread; it reads the job state and calls
// its callbacks from that thread. ZipPasswordExchange is shared between that
// thread and the main thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "oldversion/ui/OldJobState.h"
#include "oldversion/ui/OldWorkFolder.h"

// The password hand-shake between the reading thread and the prompt.
class ZipPasswordExchange {
  public:
    // Worker: `show` is called with the message (it posts the prompt to the
    // main thread without waiting); then waits for answer() or giveUp().
    // The password, or nullopt when the user gave up.
    std::optional<std::string> ask(const std::string& message,
                                   const std::function<void(const std::string&)>& show);
    // Main thread: the typed password, or giving up (also when the screen goes).
    void answer(const std::string& password);
    void giveUp();

    // Tests: waits until the worker waits for an answer to its `n`-th question
    // (1-based) and gives the message asked.
    std::string waitForQuestion(int n);

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool gaveUp_ = false;
    int asked_ = 0;
    std::string lastMessage_;
    std::optional<std::string> answer_;
};

struct ImportReadRequest {
    std::string sourceRootPath;    // folder of the chosen file, ending in "/"
    std::string importedFileName;  // the chosen file's name
    std::string settingsPassword;  // the export password of the settings (empty: none)
};

struct ImportReadOutcome {
    enum Kind { kRead, kFailed, kCancelled };
    Kind kind = kFailed;
    std::string message;           // kFailed: the alert text (translated)
    std::string importedRootPath;  // folder of the contact file
    std::string dataFilePath;      // the contact file
    std::string unzipRootPath;     // the unpacked archive; empty for a plain file
    int32_t fileFormat = 0;        // layout code (see the picker)
    int32_t importedRowNum = 0;    // data rows
    bool gotoMapFields = false;    // headers not recognised: Map Fields comes next
    // kRead: the working folder that holds the copy or the unpacked archive.
    std::shared_ptr<OldWorkFolder> workFolder;
};

class ImportFileReader {
  public:
    static constexpr const char* kImportFolder = "importfiles/";
    static constexpr const char* kUnzipFolder = "$$$unzip/";

    // The file kinds, by the file name's extension (any case).
    enum Kind { kWorkbook, kVCard, kCSV, kArchive };
    static Kind kindOfFileName(const std::string& name);
    // Kind of a contact file already found (anything not a workbook or vCard is CSV).
    static Kind kindOfDataFile(const std::string& path);

    // readImportFileBackground: see above. `askPassword` shows the prompt
    // with the message (through `passwords`); `reportStatus` restarts the
    // busy indicator.
    static ImportReadOutcome read(const ImportReadRequest& request, const OldJobState& job,
                                  ZipPasswordExchange& passwords,
                                  const std::function<void(const std::string&)>& askPassword,
                                  const std::function<void()>& reportStatus);

    // Tests: called on the reading thread once the file is copied or
    // unpacked, before its layout is recognised (empty: nothing).
    static void setCopiedHookForTesting(std::function<void()> hook);
    // Tests: called on the reading thread for each folder of the unpacked
    // archive that the search for the contact file lists (empty: nothing).
    static void setWalkHookForTesting(std::function<void()> hook);
};
