// The Export tab's two worker bodies: the export of the phone's contacts in
// the layout of the Export_Property_Style setting (Backup, Mixed, Separate,
// Outlook, OutlookCSV, Gmail, VCF) and in the Custom layout (the columns of
// the Map Columns screen). Each makes its own engine, selects the contacts,
// writes them row by row (optionally merging duplicate neighbours), packs
// the output with its photo files into a zip archive when a password applies
// or photos went out as files, and gives the result its final name in the
// temporary folder, unique against the shared documents folder. The working
// files (the output before it is packed, the photo folder) lie in an
// OldWorkFolder of the export's own, which goes when the export ends,
// whatever the end; only the final file stays, for the transfer screen.
//
// Threads: run() is called on a worker thread; it reads the settings
// (gGlobalParams) and the job state, and reports only through the
// ExportProgress it is given, from that thread. It returns the outcome; the
// screen posts it to the main thread.
//
// Failures never leave a half-written file under a final name: the packer
// renames a closed archive into place, and the output file is moved only
// after its writer closed it without an error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/ui/OldJobState.h"

class ParamsObject;

// What the worker tells its screen while it runs (called on the worker thread).
class ExportProgress {
  public:
    virtual ~ExportProgress() = default;
    // updateCurrentExportContact: the display name of the contact written.
    virtual void updateCurrentExportContact(const std::string& name) = 0;
    // updateExportFileProgress: "phase,n,total".
    virtual void updateExportFileProgress(const std::string& text) = 0;
};

// What the screen hands the worker at Start (copied; the screen keeps its own).
struct ExportRequest {
    int32_t fromRow = 1;
    int32_t toRow = 0;
    int32_t totalCount = 0;
    bool inAGroup = false;
    // With inAGroup: the identifiers of the contacts checked in the picker.
    std::vector<std::string> checkedContactIds;
    // The Custom layout's columns (Map Columns screen).
    std::vector<ColumnHeaderMapField> customFields;
};

struct ExportOutcome {
    enum Kind { kDone, kStopped, kFailed };
    Kind kind = kFailed;
    std::string exportFilePath;  // the final file (kDone)
    std::string message;         // the alert text (kFailed)
    int32_t fromRow = 1;         // rows as the worker set them
    int32_t toRow = 0;
};

class ExportWorker {
  public:
    static constexpr int32_t kMaxSeparateColumns = 254;
    static constexpr int32_t kProgressEvery = 21;
    // Largest output bundled with its photo files when no password applies.
    static constexpr uint64_t kLargestZippedFile = 83886079;
    // Longest final file name, in bytes.
    static constexpr size_t kMaxFileNameBytes = 255;

    static constexpr const char* kSeparateTooWide =
        "Some contacts have too many phone numbers or email addresses, please choose Mixed to "
        "export.";
    static constexpr const char* kWriteFailed =
        "No free memory, please delete applications running in the background.";
    // An .xls sheet holds 65,536 rows, the first of them the header.
    static constexpr int32_t kMaxXlsContacts = 65535;
    static constexpr const char* kTooManyForXls =
        "An .xls workbook holds at most 65,535 contacts. Select fewer contacts, or choose a CSV or "
        "vCard layout.";
    // Nothing to export in "All Contacts": the phone's address books hold
    // none (contacts kept only in a book of the new interface are not the
    // phone's). No file is written. The text says so, and where a book's
    // contacts are exported.
    static constexpr const char* kNothingToExport =
        "No contacts: this export saves your phone's contacts, and there are none. To export the contacts of an "
        "address book, close the old version, open the book and choose Export.";
    // Password protected, but the password could not be read from the
    // desktop keyring: nothing is written.
    static constexpr const char* kPasswordUnread =
        "The export password could not be read from the keyring, so nothing was exported. Unlock the "
        "keyring and export again, or set the password again in Settings.";
    static constexpr const char* kArchiveFailed =
        "The export file could not be written. Please check that there is enough free space.";

    // The password that protects an export, and the backup before an import:
    // 0 with it (empty when "Password_Protected" is off or no password is
    // set), or the secret store's failure when it is on and the password
    // could not be read (a locked keyring): then nothing may be written.
    // Not on the main thread.
    [[nodiscard]] static int32_t protectingPassword(ParamsObject& params, std::string& password);

    // Runs exportFileBackground or exportCustomFileBackground by the layout setting.
    static ExportOutcome run(const ExportRequest& request, const OldJobState& job,
                             ExportProgress& progress);
    static ExportOutcome exportFileBackground(const ExportRequest& request,
                                              const OldJobState& job, ExportProgress& progress);
    static ExportOutcome exportCustomFileBackground(const ExportRequest& request,
                                                    const OldJobState& job,
                                                    ExportProgress& progress);

    // Export_FileName made safe as the start of a file name: "/", "\", NUL and
    // control characters become "_", leading dots are dropped, and the text is
    // cut (on a character boundary) to `maxBytes`.
    static std::string sanitizedFileName(const std::string& name, size_t maxBytes);
    // The final name before it is made unique: "<name>-" when the setting is
    // not empty, the layout word, the date as yyMMdd, the extension.
    static std::string finalFileName(const std::string& fileNameSetting,
                                     const std::string& layoutWord, const std::string& yyyymmdd,
                                     const std::string& extension);
};
