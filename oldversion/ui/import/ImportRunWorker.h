// The import run's worker bodies: the layout readers' import
// (importFileBackground), the column-map import (customImportFileBackground)
// and the backup of the phone's contacts that may come first
// (backupBackground). Each makes its own engines, reads the chosen rows,
// erases when the run was told to, handles duplicates by the settings and
// writes the contacts to the phone in batches. The backup works in an
// OldWorkFolder of its own, which goes when it ends.
//
// Safety rules of the run: the file is opened (and, before erasing all
// contacts, read through once) before anything is erased; with a backup
// asked for, a backup that fails ends the run before any erase or write; a
// reader that cannot open the file, a row that cannot be read, an erase, a
// contact, a group or a membership the phone refuses end the run with their
// message, never with success; so does a step of writes that did not run to
// its end (dropped unrun, or ended by a throw). A duplicate whose update the
// phone refuses is neither updated nor added nor counted as imported; the
// run goes on, and its end says how many such rows there were and why.
//
// Threads: the bodies run on a worker thread and report only through the
// ImportRunProgress they are given (from that thread); their writes to the
// phone's contacts run in steps through the request's inTurn (rows a step at
// a time, the stop question answered between steps). ImportRunControl is
// shared with the screen: the screen suspends (the stop question shows),
// resumes, or stops; the worker waits on it while suspended (a condition
// variable, no polling) and checks it before each row.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "oldversion/engine/ColumnHeaderMapField.h"
#include "oldversion/ui/OldWorkFolder.h"

class ImportRunControl {
  public:
    // isProcessing: the run goes on until stop().
    bool isProcessing() const;
    void stop();
    // The stop question: suspend() holds the worker before its next row;
    // resume() lets it go on.
    void suspend();
    void resume();
    bool isSuspending() const;
    // Worker: waits while suspended; then whether the run goes on.
    bool waitWhileSuspended();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool processing_ = true;
    bool suspending_ = false;
};

class ImportRunProgress {
  public:
    virtual ~ImportRunProgress() = default;
    // "Step,n,total" of the import; of the backup; the backup's current contact.
    virtual void updateImportFileProgress(const std::string& text) = 0;
    virtual void updateExportFileProgress(const std::string& text) = 0;
    virtual void updateCurrentExportContact(const std::string& name) = 0;
};

// What the screen hands the worker at Import (settings taken on the main thread).
struct ImportRunRequest {
    std::string importedFileName, importedRootPath, dataFilePath, unzipRootPath;
    int32_t fileFormat = 0;
    int32_t importedRowNum = 0;
    bool hasColumnMap = false;
    std::vector<ColumnHeaderMapField> columnMapFields;
    // The working folder the file lies in, held while the run reads it.
    std::shared_ptr<OldWorkFolder> workFolder;
    int32_t fromRow = 1, toRow = 0;
    bool deleteAllContacts = false, deleteAllGroups = false;
    // Settings.
    bool backupBeforeImport = false;
    bool mergeOptionSet = true;
    std::string mergeOption = "merge";
    std::string comparison = "fullName";
    std::string exportFileName = "contacts";
    bool fileNameWithDate = true;
    std::string orderBy = "default";
    // The backup's password is read at the backup, off the main thread
    // (ExportWorker::protectingPassword).
    // Runs a step of the run's writes to the phone's contacts (the erase, a
    // run of rows, the last memberships) and returns once it has run: the
    // screen hands the step to the book service's writer, so that it runs in
    // turn with every other write of the phone's contacts. It may also
    // return with the step not run, or ended by a throw it caught: the run
    // then fails there. Empty: at once.
    std::function<void(const std::function<void()>& step)> inTurn;
};

struct ImportRunOutcome {
    // Still processing at the end (not stopped by the user), and the error
    // text (empty: none). finishImportFile shows the result when either holds.
    bool processing = false;
    std::string errorMessage;
    std::string backupFilePath;  // the backup's file in File Sharing (empty: none)
    int32_t rowsImported = 0;
    // Rows matched to a phone contact whose update the phone refused: neither
    // updated nor added, and not counted as imported.
    int32_t rowsNotWritten = 0;
};

class ImportRunWorker {
  public:
    // Flush limits: unsaved contacts, unsaved picture bytes, picture bytes read.
    static constexpr int32_t kMaxUnsavedContacts = 299;
    static constexpr int64_t kMaxUnsavedImageBytes = 2047999;
    static constexpr int64_t kMaxAccessedImageBytes = 20479999;
    static constexpr int32_t kBackupReportEvery = 21;
    // Rows read and written in one step of the writer: a step takes well
    // under a second, so other writes wait no longer than that.
    static constexpr int32_t kRowsPerStep = 100;
    static constexpr const char* kBackupFailed =
        "No free memory, please delete applications running in the background.";
    static constexpr const char* kBackupArchiveFailed =
        "The export file could not be written. Please check that there is enough free space.";
    // The backup is to be password protected, but the password could not be
    // read from the desktop keyring: no backup is written, nothing imported.
    static constexpr const char* kBackupPasswordUnread =
        "The export password could not be read from the keyring, so no backup was made and nothing was "
        "imported. Unlock the keyring and import again, or set the password again in Settings.";
    static constexpr const char* kSaveFailed =
        "The contact of row %d could not be saved to the phone. The import stopped.";
    static constexpr const char* kEraseContactsFailed =
        "The phone's contacts could not be deleted. Nothing was imported.";
    static constexpr const char* kEraseGroupsFailed = "The phone's groups could not be deleted. Nothing was imported.";
    static constexpr const char* kRowsNotWritten = "%d rows could not be written to the phone's contacts: %@";
    static constexpr const char* kGroupsFailed =
        "Some contacts could not be added to their groups. The import stopped.";

    // Clamps a range into 1..rows (from) and from..rows (to), at least 1.
    static void clampRange(int32_t& fromRow, int32_t& toRow, int32_t rows);
    // The duplicate key and option of the settings.
    static void duplicateHandling(const ImportRunRequest& request, std::string& key, int32_t& option);

    static ImportRunOutcome run(const ImportRunRequest& request, ImportRunControl& control,
                                ImportRunProgress& progress);
    static ImportRunOutcome importFileBackground(const ImportRunRequest& request,
                                                 ImportRunControl& control,
                                                 ImportRunProgress& progress);
    static ImportRunOutcome customImportFileBackground(const ImportRunRequest& request,
                                                       ImportRunControl& control,
                                                       ImportRunProgress& progress);
    // The backup; the error text (empty on success or when stopped) and the
    // final file's path.
    static std::string backupBackground(const ImportRunRequest& request, ImportRunControl& control,
                                        ImportRunProgress& progress, std::string& finalPath);
    // The backup's final file name before it is made unique.
    static std::string backupFileName(const std::string& fileNameSetting,
                                      const std::string& yyyymmdd, bool zipped);

  private:
    // Both paths' first step: the backup when the settings ask for one. True
    // when the run ends here (the backup failed, or the user stopped it);
    // `out` then holds the outcome. Otherwise `out` carries the backup's path.
    static bool backupEndsRun(const ImportRunRequest& request, ImportRunControl& control,
                              ImportRunProgress& progress, ImportRunOutcome& out);
};
