#include "oldversion/ui/import/ImportRunWorker.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "formats/xlsx/xlsx_package.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/engine/mapping/ImportWithFieldsMap.h"
#include "oldversion/ui/export/ExportArchive.h"
#include "oldversion/ui/export/ExportWorker.h"
#include "oldversion/ui/import/ImportFileReader.h"
#include "oldversion/ui/import/ImportLayoutReader.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"

// ImportRunControl -------------------------------------------------------------

bool ImportRunControl::isProcessing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return processing_;
}

void ImportRunControl::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    processing_ = false;
    suspending_ = false;
    changed_.notify_all();
}

void ImportRunControl::suspend() {
    std::lock_guard<std::mutex> lock(mutex_);
    suspending_ = true;
}

void ImportRunControl::resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    suspending_ = false;
    changed_.notify_all();
}

bool ImportRunControl::isSuspending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return suspending_;
}

bool ImportRunControl::waitWhileSuspended() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !suspending_ || !processing_; });
    return processing_;
}

// ImportRunWorker ---------------------------------------------------------------

namespace {

std::string runText(const std::string& key) { return MyTranslationHelper::shared().localizedStringForKey(key); }

std::string runProgress(const char* step, int64_t n, int64_t total) {
    return MyTranslationHelper::shared().localizedFormat(std::string(step) + ",%d,%d", {n, total});
}

// The batch rule: save after about 300 contacts or 2 MB of pictures, reload
// the phone's contacts after about 20 MB of pictures read. False when the
// phone refused a group or a membership of the batch.
bool flushIfDue(ContactsUtilObject& e) {
    if (e.unSavedCount <= ImportRunWorker::kMaxUnsavedContacts &&
        e.unSavedImagesSize <= ImportRunWorker::kMaxUnsavedImageBytes &&
        e.accessedImagesSize <= ImportRunWorker::kMaxAccessedImageBytes)
        return true;
    bool whole = true;
    if (e.unSavedCount > 0 || e.unSavedImagesSize > 0) {
        whole = e.saveToAddressBook();
        e.unSavedCount = 0;
        e.unSavedImagesSize = 0;
    }
    if (e.accessedImagesSize > ImportRunWorker::kMaxAccessedImageBytes) {
        e.reloadAddressBook();
        e.accessedImagesSize = 0;
    }
    return whole;
}

// How one record's write ended.
enum class Written { Ok, ContactRefused, GroupsRefused, DuplicateRefused };

// Writes one record: added (erasing run) or through the duplicate step. A
// duplicate whose update the phone refused is neither updated nor added.
Written writeRecord(ContactsUtilObject& e, const ContactsObject& record, bool deleteAll, bool ownLayout) {
    bool handled = false;
    const int32_t failedBefore = e.failedDuplicateUpdates;
    if (!deleteAll) handled = ownLayout ? e.updateDuplicateRecord(record) : e.updateDuplicateRecord(record, false);
    if (handled && e.failedDuplicateUpdates != failedBefore) return Written::DuplicateRefused;
    if (!handled && e.addAContact(record) != 0) return Written::ContactRefused;
    return flushIfDue(e) ? Written::Ok : Written::GroupsRefused;
}

// Counts a row whose write ended so in the outcome; false when the run ends
// there (its message set by the caller).
bool countWritten(Written written, ImportRunOutcome& out) {
    if (written == Written::DuplicateRefused) {
        // The run goes on; its end says how many rows were not written.
        ++out.rowsNotWritten;
        return true;
    }
    if (written == Written::Ok || written == Written::GroupsRefused) ++out.rowsImported;
    return written == Written::Ok;
}

// The rows the phone refused to update, said at the run's end with the
// phone's reason (after the message that ended the run, if any).
void sayRowsNotWritten(const ContactsUtilObject& writer, ImportRunOutcome& out) {
    if (out.rowsNotWritten == 0) return;
    const std::string reason =
        writer.failedDuplicateReason.empty() ? std::string("the phone refused the change") : writer.failedDuplicateReason;
    const std::string line = MyTranslationHelper::shared().localizedFormat(
        ImportRunWorker::kRowsNotWritten, {int64_t{out.rowsNotWritten}, reason});
    out.errorMessage = out.errorMessage.empty() ? line : out.errorMessage + "\n" + line;
    out.processing = false;
}

// Erases what the run was told to; the refusal's text (empty: done). A
// refused erase ends the run before anything is written beside what stayed.
std::string eraseAsAsked(const ImportRunRequest& r, ImportRunProgress& progress) {
    if (!r.deleteAllContacts && !r.deleteAllGroups) return std::string();
    ContactsUtilObject eraser;
    if (r.deleteAllContacts) {
        progress.updateImportFileProgress(runProgress("Removing", 0, 0));
        if (eraser.removeAllContacts() != 0) return runText(ImportRunWorker::kEraseContactsFailed);
    }
    if (eraser.removeAllGroups() != 0) return runText(ImportRunWorker::kEraseGroupsFailed);
    return std::string();
}

void prepareDuplicates(const ImportRunRequest& r, ContactsUtilObject& e) {
    std::string key;
    int32_t option = 0;
    ImportRunWorker::duplicateHandling(r, key, option);
    e.initKeyContacts(key);
    e.duplicatesMergeOption = option;
}

// Runs one step of device work: in turn with the other writes of the phone's
// contacts when the run was given a way to, else at once. True when the step
// ran to its end: one the writer dropped unrun, or one that ended by a throw
// (the writer only logs it), did not, and the run must not go on as if it had.
bool inTurn(const ImportRunRequest& r, const std::function<void()>& step) {
    bool ended = false;
    const std::function<void()> whole = [&step, &ended] {
        step();
        ended = true;
    };
    if (r.inTurn)
        r.inTurn(whole);
    else
        whole();
    return ended;
}

// The erase as one step in turn; the refusal's text (empty: done). An erase
// asked for whose step did not end is refused: what it left is not known.
std::string eraseInTurn(const ImportRunRequest& r, ImportRunProgress& progress) {
    std::string refused;
    if (!inTurn(r, [&] { refused = eraseAsAsked(r, progress); }) && refused.empty() &&
        (r.deleteAllContacts || r.deleteAllGroups))
        refused = runText(r.deleteAllContacts ? ImportRunWorker::kEraseContactsFailed
                                              : ImportRunWorker::kEraseGroupsFailed);
    return refused;
}

// The last memberships as one step in turn; false when the phone refused a
// group or a membership, or the step did not end.
bool saveInTurn(const ImportRunRequest& r, ContactsUtilObject& writer) {
    bool whole = false;
    return inTurn(r, [&] { whole = writer.saveToAddressBook(); }) && whole;
}

// A record read, with the row number its messages name.
struct ReadRow {
    int32_t row = 0;
    ContactsObject record;
};

// Reads the rows in runs of up to kRowsPerStep with `read` (one row, on this
// worker: the readers are bound to the thread that opened them; it adds a
// record to the run or not, false when the rows end there) and writes each
// run in one device step with `write` (false: the rows end there), so that
// other writes run between two runs and none waits for the whole file. The
// stop question is waited for between runs, never inside a step. A step
// that did not end stops the rows at the first one it did not get past,
// which `unwritten` is given. False when the user stopped.
bool rowsInSteps(const ImportRunRequest& r, ImportRunControl& control,
                 const std::function<bool(std::vector<ReadRow>& run)>& read,
                 const std::function<bool(const ReadRow& row)>& write,
                 const std::function<void(const ReadRow& row)>& unwritten) {
    bool more = true;
    while (more) {
        if (!control.waitWhileSuspended()) return false;
        std::vector<ReadRow> run;
        for (int32_t n = 0; more && n < ImportRunWorker::kRowsPerStep; ++n) {
            if (n > 0 && (control.isSuspending() || !control.isProcessing())) break;
            more = read(run);
        }
        if (run.empty()) continue;
        size_t written = 0;
        const bool ended = inTurn(r, [&] {
            for (; written < run.size(); ++written)
                if (!write(run[written])) {
                    more = false;
                    return;
                }
        });
        if (!ended) {
            unwritten(run[written]);
            more = false;
        }
    }
    return true;
}

ImportRunOutcome failedRun(std::string message) {
    ImportRunOutcome out;
    out.processing = false;
    out.errorMessage = std::move(message);
    return out;
}

// The working folder the run's readers use (empty: the temporary folder).
std::string workFolderOf(const ImportRunRequest& r) { return r.workFolder ? r.workFolder->path() : std::string(); }

std::string saveFailedText(int32_t row) {
    return MyTranslationHelper::shared().localizedFormat(ImportRunWorker::kSaveFailed, {int64_t{row}});
}

}  // namespace

void ImportRunWorker::clampRange(int32_t& fromRow, int32_t& toRow, int32_t rows) {
    const int32_t n = std::max(rows, 1);
    fromRow = std::clamp(fromRow, 1, n);
    toRow = std::clamp(toRow, fromRow, n);
}

void ImportRunWorker::duplicateHandling(const ImportRunRequest& r, std::string& key, int32_t& option) {
    if (!r.mergeOptionSet) {
        key = r.comparison;
        option = ContactsUtilObject::kMergeOptionMerge;
        return;
    }
    key = util_equals_ignore_case(r.mergeOption, "new") ? "none" : r.comparison;
    if (util_equals_ignore_case(r.mergeOption, "skip"))
        option = ContactsUtilObject::kMergeOptionSkip;
    else if (util_equals_ignore_case(r.mergeOption, "overwrite"))
        option = ContactsUtilObject::kMergeOptionOverwrite;
    else if (util_equals_ignore_case(r.mergeOption, "new"))
        option = ContactsUtilObject::kMergeOptionNew;
    else
        option = ContactsUtilObject::kMergeOptionMerge;
}

bool ImportRunWorker::backupEndsRun(const ImportRunRequest& request, ImportRunControl& control,
                                    ImportRunProgress& progress, ImportRunOutcome& out) {
    if (!request.backupBeforeImport) return false;
    std::string error = backupBackground(request, control, progress, out.backupFilePath);
    if (!error.empty()) {
        std::string path = std::move(out.backupFilePath);
        out = failedRun(std::move(error));
        out.backupFilePath = std::move(path);
        return true;
    }
    return !control.isProcessing();
}

ImportRunOutcome ImportRunWorker::run(const ImportRunRequest& request, ImportRunControl& control,
                                      ImportRunProgress& progress) {
    return request.hasColumnMap ? customImportFileBackground(request, control, progress)
                                : importFileBackground(request, control, progress);
}

ImportRunOutcome ImportRunWorker::importFileBackground(const ImportRunRequest& request,
                                                       ImportRunControl& control,
                                                       ImportRunProgress& progress) {
    ImportRunOutcome out;
    if (backupEndsRun(request, control, progress, out)) return out;
    int32_t fromRow = request.fromRow, toRow = request.toRow;
    clampRange(fromRow, toRow, request.importedRowNum);
    const bool ownLayout =
        ImportFileReader::kindOfDataFile(request.dataFilePath) == ImportFileReader::kWorkbook &&
        request.fileFormat != 1;

    // The first reader: the file must open (and, before erasing all
    // contacts, read through without an error) before anything is erased.
    {
        ContactsUtilObject checker;
        checker.workFolderPath = workFolderOf(request);
        ImportLayoutReader reader(checker, request.dataFilePath, request.importedRootPath, request.fileFormat);
        ImportErrorObject error;
        if (reader.begin(false, error) != 0) {
            reader.end(true);
            return failedRun(error.errorMessage);
        }
        if (request.deleteAllContacts) {
            if (reader.applyRange(fromRow, toRow, error) < 0) {
                reader.end(true);
                return failedRun(error.errorMessage);
            }
            while (checker.rowNo < checker.rowNum) {
                if (!control.waitWhileSuspended()) break;
                std::optional<ContactsObject> record;
                const int32_t r = reader.aContact(record, error);
                if (checker.rowNo % 10 == 0 || checker.rowNo >= checker.rowNum)
                    progress.updateImportFileProgress(runProgress("Checking", checker.rowNo, checker.rowNum));
                if (r < 0) {
                    reader.end(true);
                    return failedRun(error.errorMessage);
                }
                if (!record) break;
            }
        }
        reader.end(true);
    }
    if (!control.isProcessing()) return out;
    std::string refused = eraseInTurn(request, progress);
    if (!refused.empty()) return failedRun(std::move(refused));
    if (!control.isProcessing()) return out;

    progress.updateImportFileProgress(runProgress("Importing", 0, 0));
    ContactsUtilObject writer;
    writer.workFolderPath = workFolderOf(request);
    if (!request.deleteAllContacts) prepareDuplicates(request, writer);
    writer.fileRootPath = request.unzipRootPath;
    ImportLayoutReader reader(writer, request.dataFilePath, request.importedRootPath, request.fileFormat);
    ImportErrorObject error;
    if (reader.begin(true, error) != 0) {
        // A reader that cannot open the file says so (never the success text).
        reader.end(false);
        return failedRun(error.errorMessage);
    }
    if (reader.applyRange(fromRow, toRow, error) < 0) {
        reader.end(false);
        return failedRun(error.errorMessage);
    }
    const int32_t header = reader.hasHeaderRow() ? 1 : 0;
    out.processing = true;
    std::string readError;
    const bool ran = rowsInSteps(
        request, control,
        [&](std::vector<ReadRow>& run) {
            if (writer.rowNo >= writer.rowNum) return false;
            std::optional<ContactsObject> record;
            const int32_t r = reader.aContact(record, error);
            if (r == 1 && record) {
                run.push_back({writer.rowNo, std::move(*record)});
            } else if (r == 0 && record) {
                util_log_native("does not import #" + std::to_string(writer.rowNo) + " [" + record->firstName +
                                " " + record->lastName + "]");
            }
            if (r < 0) {
                readError = error.errorMessage;
                return false;
            }
            return record.has_value();
        },
        [&](const ReadRow& row) {
            const Written written = writeRecord(writer, row.record, request.deleteAllContacts, ownLayout);
            if (!countWritten(written, out)) {
                out.errorMessage = written == Written::ContactRefused ? saveFailedText(row.row - header)
                                                                      : runText(kGroupsFailed);
                return false;
            }
            progress.updateImportFileProgress(runProgress("Importing", row.row - header, writer.rowNum - header));
            return true;
        },
        [&](const ReadRow& row) { out.errorMessage = saveFailedText(row.row - header); });
    if (out.errorMessage.empty() && !readError.empty()) out.errorMessage = readError;
    if (!ran || !out.errorMessage.empty()) out.processing = false;
    const bool whole = saveInTurn(request, writer);
    if (!whole && out.errorMessage.empty()) out.errorMessage = runText(kGroupsFailed);
    reader.end(false);
    sayRowsNotWritten(writer, out);
    if (!out.errorMessage.empty()) out.processing = false;
    return out;
}

ImportRunOutcome ImportRunWorker::customImportFileBackground(const ImportRunRequest& request,
                                                             ImportRunControl& control,
                                                             ImportRunProgress& progress) {
    ImportRunOutcome out;
    if (backupEndsRun(request, control, progress, out)) return out;
    int32_t fromRow = request.fromRow, toRow = request.toRow;
    clampRange(fromRow, toRow, request.importedRowNum);

    // The file is opened before anything is erased.
    ImportWithFieldsMap importer(request.dataFilePath, request.unzipRootPath, request.columnMapFields);
    importer.loadFullImage = true;
    importer.saveThumbnail = false;
    importer.workFolderPath = workFolderOf(request);
    FieldsMapError error;
    if (importer.importBegin(error, true) != 0) {
        importer.importEnd();
        return failedRun(error.localizedDescription());
    }
    if (!control.isProcessing()) {
        importer.importEnd();
        return out;
    }
    std::string refused = eraseInTurn(request, progress);
    if (!refused.empty()) {
        importer.importEnd();
        return failedRun(std::move(refused));
    }
    if (!control.isProcessing()) {
        importer.importEnd();
        return out;
    }
    progress.updateImportFileProgress(runProgress("Importing", 0, 0));
    ContactsUtilObject writer;
    if (!request.deleteAllContacts) prepareDuplicates(request, writer);
    writer.importClearImportedFields();
    writer.importAddImportedFields(importer.getFileColumnMapFields());
    // The header is row 0; data rows are read in sequence from row 1, so the
    // rows before the range are read and dropped.
    while (importer.importGetRowNo() < fromRow && !importer.importIsLastRow()) {
        std::optional<ContactsObject> dropped;
        const int32_t r = importer.importAContact(dropped, error);
        if (r != 0 && r != 1) {
            importer.importEnd();
            return failedRun(error.localizedDescription());
        }
    }
    importer.importSetRowNum(std::min(importer.importGetRowNum(), toRow + 1));
    out.processing = true;
    std::string readError;
    const bool ran = rowsInSteps(
        request, control,
        [&](std::vector<ReadRow>& run) {
            if (importer.importIsLastRow()) return false;
            std::optional<ContactsObject> record;
            const int32_t r = importer.importAContact(record, error);
            if (r == 1 && record) run.push_back({importer.importGetRowNo() - 1, std::move(*record)});
            if (r != 0 && r != 1) {
                readError = error.localizedDescription();
                return false;
            }
            return true;
        },
        [&](const ReadRow& row) {
            const Written written = writeRecord(writer, row.record, request.deleteAllContacts, false);
            if (!countWritten(written, out)) {
                out.errorMessage =
                    written == Written::ContactRefused ? saveFailedText(row.row) : runText(kGroupsFailed);
                return false;
            }
            progress.updateImportFileProgress(runProgress("Importing", row.row, importer.importGetRowNum() - 1));
            return true;
        },
        [&](const ReadRow& row) { out.errorMessage = saveFailedText(row.row); });
    if (out.errorMessage.empty() && !readError.empty()) out.errorMessage = readError;
    if (!ran || !out.errorMessage.empty()) out.processing = false;
    const bool whole = saveInTurn(request, writer);
    if (!whole && out.errorMessage.empty()) {
        out.processing = false;
        out.errorMessage = runText(kGroupsFailed);
    }
    sayRowsNotWritten(writer, out);
    importer.importEnd();
    return out;
}

std::string ImportRunWorker::backupFileName(const std::string& fileNameSetting, const std::string& yyyymmdd,
                                            bool zipped) {
    std::string name = ExportWorker::sanitizedFileName(fileNameSetting, 200);
    if (!name.empty()) name += "-";
    name += "Backup-";
    name += yyyymmdd.size() > 2 ? yyyymmdd.substr(2) : yyyymmdd;
    name += zipped ? ".zip" : ".xls";
    return name;
}

std::string ImportRunWorker::backupBackground(const ImportRunRequest& request, ImportRunControl& control,
                                              ImportRunProgress& progress, std::string& finalPath) {
    finalPath.clear();
    // Never the contacts in the clear when they were to be protected.
    std::string password;
    if (std::shared_ptr<ParamsObject> params = gGlobalParams())
        if (ExportWorker::protectingPassword(*params, password) != 0) return runText(kBackupPasswordUnread);
    // The backup's own working folder (the workbook, the photo folder and
    // the archive before it moves into File Sharing); it goes when the
    // backup ends, however it ends.
    const std::shared_ptr<OldWorkFolder> work = OldWorkFolder::make(OldWorkFolder::kBackup);
    if (!work) return runText(kBackupArchiveFailed);
    const std::string tmp = work->path();
    const std::string workbook = tmp + "backup.xls";
    ContactsUtilObject engine;
    engine.workFolderPath = tmp;
    std::string message;
    std::optional<std::vector<PropertyObject>> columns =
        engine.getProperties(ContactsUtilObject::kLayoutMixed, false, true, true, false, message);
    if (!columns) return message.empty() ? runText(kBackupFailed) : message;
    const std::string images = tmp + "images/";
    xlsx_make_dirs(images);
    const int32_t count = engine.getCount();
    int32_t result = engine.exportExcelBegin(workbook, images, false, *columns, false, request.orderBy, count,
                                             false, 0);
    engine.rowNo = 0;
    bool failed = result != 0;
    for (int32_t row = 0; !failed && row < count; ++row) {
        if (!control.isProcessing()) break;
        std::string name;
        const int32_t r = engine.exportExcelARow(name);
        failed = r != 0;
        if (row == 0 || (row % kBackupReportEvery) == 0 || row == count - 1 || failed) {
            progress.updateCurrentExportContact(name);
            progress.updateExportFileProgress(runProgress("Generating", row + 1, count));
        }
    }
    if (engine.exportExcelEnd() != 0) failed = true;
    if (failed) return runText(kBackupFailed);
    progress.updateCurrentExportContact(std::string());
    if (!control.isProcessing()) return std::string();

    // The photo files, by their paths below the photo folder.
    std::vector<std::string> photos;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(images, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec)) photos.push_back(std::filesystem::relative(it->path(), images, ec).string());
    }
    std::sort(photos.begin(), photos.end());
    const bool zipped = !photos.empty() || !password.empty();
    std::string base = ExportWorker::sanitizedFileName(request.exportFileName, 200);
    if (request.fileNameWithDate) base += "_" + CommonUtilObject::currentDate();
    std::string built = workbook;
    if (zipped) {
        built = tmp + base + ".zip";
        std::vector<ExportArchive::Entry> entries{{"contacts.xls", workbook, false}, {"images/", "", false}};
        for (const std::string& p : photos) entries.push_back({"images/" + p, images + p, false});
        const size_t total = photos.size();
        ExportArchive archive(built, password);
        const int32_t packed = archive.write(entries, 3, [&](size_t n, size_t) {
            progress.updateExportFileProgress(runProgress("Compressing", static_cast<int64_t>(n),
                                                          static_cast<int64_t>(total)));
            return control.isProcessing();
        });
        if (packed == ExportArchive::kStopped) return std::string();
        if (packed != ExportArchive::kOk) return runText(kBackupArchiveFailed);
    }
    const std::string name = CommonUtilObject::unusedFileNameInSharingFolder(
        backupFileName(request.exportFileName, CommonUtilObject::currentDate(), zipped));
    const std::string target = CommonUtilObject::documentFilePath() + name;
    std::filesystem::rename(built, target, ec);
    if (ec) {
        // Another file system: copied, then the work file removed.
        std::error_code copyError;
        std::filesystem::copy_file(built, target, std::filesystem::copy_options::overwrite_existing, copyError);
        if (copyError) {
            std::filesystem::remove(target, copyError);
            return runText(kBackupArchiveFailed);
        }
        std::filesystem::remove(built, copyError);
    }
    finalPath = target;
    return std::string();
}
