/*
 * Turns a chosen import file into one contact file on disk with its layout code and row count, or
 * into an alert text or a cancelled outcome. read() copies or unpacks the source into a fresh work
 * folder, searches an archive for the contact file, then has a ContactsUtilObject recognise and
 * count it. When an archive needs a password, the worker sleeps in ask() until the main thread
 * calls answer() or giveUp(). The job state is polled between steps, so a Stop takes effect at the
 * next check.
 */
#include "oldversion/ui/import/ImportFileReader.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "formats/xlsx/xlsx_package.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/ImportErrorObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/ImportArchive.h"
#include "oldversion/ui/OldWorkFolder.h"
#include "platform/native/TestGate.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"

// ZipPasswordExchange ---------------------------------------------------------

std::optional<std::string> ZipPasswordExchange::ask(
    const std::string& message, const std::function<void(const std::string&)>& show) {
    // The old answer is cleared and waiting_ set before the lock is let go, so an answer that
    // arrives while show() is still running is kept and the wait below returns at once.
    std::unique_lock<std::mutex> lock(mutex_);
    if (gaveUp_) return std::nullopt;
    answer_.reset();
    waiting_ = true;
    ++asked_;
    lastMessage_ = message;
    // show() runs unlocked: a prompt that answered straight from this call would otherwise block
    // on mutex_, which answer() takes too.
    lock.unlock();
    show(message);
    lock.lock();
    changed_.notify_all();
    // An empty password counts as an answer, because has_value() looks at the optional and not at
    // the text. Giving up wins over a password typed just before it.
    changed_.wait(lock, [this] { return answer_.has_value() || gaveUp_; });
    waiting_ = false;
    if (gaveUp_) return std::nullopt;
    std::optional<std::string> typed = std::move(answer_);
    // A moved-from optional still has a value, so it has to be emptied explicitly.
    answer_.reset();
    return typed;
}

// Takes a password just while ask() is waiting; one sent earlier or later is dropped and cannot
// answer the next question. Of two answers given before the worker wakes, the later one stays.
void ZipPasswordExchange::answer(const std::string& password) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!waiting_) return;
    answer_ = password;
    changed_.notify_all();
}

// Final for this exchange: gaveUp_ is not reset, so the waiting ask() returns nullopt, and a later
// one does so without showing a prompt.
void ZipPasswordExchange::giveUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    gaveUp_ = true;
    changed_.notify_all();
}

std::string ZipPasswordExchange::waitForQuestion(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The !answer_ part passes over a question already answered whose worker has not woken yet.
    // After giving up, the text returned may be that of an earlier question, or empty.
    changed_.wait(lock, [this, n] { return gaveUp_ || (waiting_ && asked_ >= n && !answer_); });
    return lastMessage_;
}

// ImportFileReader ------------------------------------------------------------

namespace {

std::string readerText(const std::string& key) {
    return MyTranslationHelper::shared().localizedStringForKey(key);
}

std::string readerFormat(const std::string& key, const std::string& value) {
    return MyTranslationHelper::shared().localizedFormat(key, {value});
}

std::string lowerExtensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/contacts" gives an empty text,
    // "a.b/Contacts.XLSX" gives ".xlsx". The dot stays in the result.
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return std::string();
    return util_to_lower(name.substr(dot));
}

void removeAndMake(const std::string& folder) {
    xlsx_remove_tree(folder);
    xlsx_make_dirs(folder);
}

// Copies a regular file (never through a link at the source's last step).
bool copyPlainFile(const std::string& from, const std::string& to) {
    // symlink_status looks at the entry itself, where status would follow a link to its target.
    // Errors come back through ec, so a missing source gives false and does not throw.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(from, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return false;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

// What one walk of an unpacked archive finds: the contact file (a file
// named contacts.<ext> (any case) first, then any workbook, CSV or vCard
// file, each the first the walk meets) and the first folder holding a
// picture. The walk stops early when the job is cancelled.
struct ArchiveFinds {
    std::string contactFile;
    std::string imageFolder;
    bool cancelled = false;
};

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TestGate walkHook;

// Gathers candidates in one walk and ranks them afterwards, so rank counts before folder order.
// With "a/list.csv" met first and "b/Contacts.VCF" later, both are kept, and the second wins
// because byName is searched before byExtension. Within each table the order is xls, xlsx, csv,
// vcf.
ArchiveFinds findInArchive(const std::string& root, const OldJobState& job) {
    static const char* const kNames[] = {"contacts.xls", "contacts.xlsx", "contacts.csv", "contacts.vcf"};
    static const char* const kExtensions[] = {".xls", ".xlsx", ".csv", ".vcf"};
    static const char* const kPictures[] = {".png", ".jpg", ".jpeg"};
    // The first path met for each name, then for each extension.
    std::string byName[4], byExtension[4];
    ArchiveFinds found;
    const bool stopped = CommonUtilObject::walkFolders(
        root, [&](const std::string& folder, const std::vector<std::string>& names) {
            walkHook.pass();
            if (job.isCancelled()) return true;
            for (const std::string& name : names) {
                const std::string lower = util_to_lower(name);
                for (size_t i = 0; i < 4; ++i) {
                    if (byName[i].empty() && lower == kNames[i]) byName[i] = folder + name;
                    // The dot is part of the suffix, so "book.xlsx" does not fill the .xls slot:
                    // its last four letters are "xlsx".
                    if (byExtension[i].empty() && endsWith(lower, kExtensions[i]))
                        byExtension[i] = folder + name;
                }
                if (found.imageFolder.empty())
                    for (const char* picture : kPictures)
                        if (endsWith(lower, picture)) found.imageFolder = folder;
            }
            return false;
        });
    found.cancelled = stopped || job.isCancelled();
    for (const std::string& path : byName)
        if (found.contactFile.empty()) found.contactFile = path;
    for (const std::string& path : byExtension)
        if (found.contactFile.empty()) found.contactFile = path;
    return found;
}

// What the reading says of an archive refused as a whole.
std::string refusalText(ImportArchive::Result result, const std::string& fileName,
                        const std::string& archivePath, const ImportArchive::UnsafeEntry& unsafe) {
    switch (result) {
        case ImportArchive::kUnsafe:
            return MyTranslationHelper::shared().localizedFormat(
                unsafe.link
                    ? "'%@' holds an entry that is a symbolic link: %@"
                    : "'%@' holds an entry whose name would be written outside its folder: %@",
                {fileName, xlsx_entry_name_shown(unsafe.name)});
        case ImportArchive::kTooLarge:
            // The limit is a byte count; shifting it by 20 gives megabytes of 1,048,576 bytes, so
            // 524,288,000 bytes would be shown as 500.
            return MyTranslationHelper::shared().localizedFormat(
                "'%@' is too large to import: unpacked, it would pass the limit of %@ MB for a file of its size.",
                {fileName, static_cast<int64_t>(XlsxExtractBudget::forArchive(archivePath).limit >> 20)});
        case ImportArchive::kTooDeep:
            return MyTranslationHelper::shared().localizedFormat(
                "'%@' holds an entry more than %@ folders deep.",
                {fileName, static_cast<int64_t>(XlsxExtractBudget::kMaxDepth)});
        case ImportArchive::kTooManyEntries:
            return MyTranslationHelper::shared().localizedFormat(
                "'%@' holds more than %@ entries.",
                {fileName, static_cast<int64_t>(XlsxExtractBudget::maxEntries())});
        case ImportArchive::kNameTooLong:
            return MyTranslationHelper::shared().localizedFormat(
                "'%@' holds an entry whose name is longer than %@ bytes.",
                {fileName, static_cast<int64_t>(ImportArchive::kMaxNameBytes - 1)});
        default:
            return readerFormat("Unable to unzip '%@'.", fileName);
    }
}

TestGate copiedHook;

std::string readerFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void ImportFileReader::setCopiedHookForTesting(std::function<void()> hook) {
    copiedHook.set(std::move(hook));
}

void ImportFileReader::setWalkHookForTesting(std::function<void()> hook) {
    walkHook.set(std::move(hook));
}

ImportFileReader::Kind ImportFileReader::kindOfFileName(const std::string& name) {
    const std::string ext = lowerExtensionOf(name);
    if (ext == ".xls" || ext == ".xlsx") return kWorkbook;
    if (ext == ".vcf") return kVCard;
    if (ext == ".csv") return kCSV;
    return kArchive;
}

ImportFileReader::Kind ImportFileReader::kindOfDataFile(const std::string& path) {
    const Kind kind = kindOfFileName(path);
    return kind == kArchive ? kCSV : kind;
}

ImportReadOutcome ImportFileReader::read(const ImportReadRequest& request, const OldJobState& job,
                                         ZipPasswordExchange& passwords,
                                         const std::function<void(const std::string&)>& askPassword,
                                         const std::function<void()>& reportStatus) {
    ImportReadOutcome out;
    // The reading's own working folder: the copy or the unpacked archive
    // stay there for the preview and the run, and go with the last of them
    // (at once when the reading fails or is cancelled).
    std::shared_ptr<OldWorkFolder> work = OldWorkFolder::make(OldWorkFolder::kImport);
    if (!work) {
        out.message = readerFormat("Unable to unzip '%@'.", request.importedFileName);
        return out;
    }
    const std::string importFolder = work->path() + kImportFolder;
    const std::string unzip = work->path() + kUnzipFolder;
    removeAndMake(importFolder);
    out.importedRootPath = importFolder;
    auto cancelled = [] {
        ImportReadOutcome gone;
        gone.kind = ImportReadOutcome::kCancelled;
        return gone;
    };
    const std::string source = request.sourceRootPath + request.importedFileName;
    std::string contactFile;
    std::string imageFolder;
    const Kind kind = kindOfFileName(request.importedFileName);

    if (kind != kArchive) {
        // A copy failure is not reported here: the reader's Begin then says
        // the file is missing.
        contactFile = out.importedRootPath + "contacts" + lowerExtensionOf(request.importedFileName);
        if (!copyPlainFile(source, contactFile))
            util_log_native("copy " + source + " failed");
        imageFolder = out.importedRootPath + "images/";
    } else {
        const ImportArchive archive(source);
        const std::string failed = readerFormat("Unable to unzip '%@'.", request.importedFileName);
        if (!archive.canOpen()) {
            out.message = failed;
            return out;
        }
        // A failed extraction alone does not tell a missing password from a damaged archive; this
        // flag later decides between the prompt and the plain failure message.
        const bool encrypted = archive.isEncrypted();
        ImportArchive::UnsafeEntry unsafe;
        auto extract = [&](const std::string& password) {
            removeAndMake(unzip);
            // A Stop reaches the extraction between entries and chunks.
            return archive.extractTo(
                unzip, password, [&job] { return job.isCancelled(); }, &unsafe);
        };
        // The attempts go from silent to asking: no password, then the settings password if there
        // is one, then the prompt loop. Each empties the folder first, so files from a failed
        // attempt do not mix with the next. A final result ends the chain.
        ImportArchive::Result result = extract(std::string());
        if (result != ImportArchive::kOk && !ImportArchive::isFinal(result) &&
            !request.settingsPassword.empty() && !job.isCancelled())
            result = extract(request.settingsPassword);
        // Tested before the result is judged, so that an extraction cut short by a Stop is not
        // reported as a failure.
        if (job.isCancelled()) return cancelled();
        if (ImportArchive::isFinal(result)) {
            // Refused as a whole (unsafe names, links, too large, too deep,
            // too many entries, unwritable): said with its cause.
            out.message = refusalText(result, request.importedFileName, source, unsafe);
            return out;
        }
        if (result != ImportArchive::kOk && !encrypted) {
            out.message = readerFormat("Unable to unzip '%@'", request.importedFileName);
            return out;
        }
        // turn picks the text: 0 says that the file is encrypted, 1 and above that the last
        // password was wrong. The number of tries has no limit; giving up counts as a cancel.
        for (int turn = 0; result != ImportArchive::kOk; ++turn) {
            if (job.isCancelled()) return cancelled();
            const std::string message =
                turn == 0 ? readerFormat("%@ is encrypted.", request.importedFileName)
                          : readerText("The password is incorrect.");
            std::optional<std::string> password = passwords.ask(message, askPassword);
            if (!password || job.isCancelled()) return cancelled();
            result = extract(*password);
            if (ImportArchive::isFinal(result)) {
                out.message = refusalText(result, request.importedFileName, source, unsafe);
                return out;
            }
        }
        if (job.isCancelled()) return cancelled();
        const ArchiveFinds found = findInArchive(unzip, job);
        if (found.cancelled) return cancelled();
        contactFile = found.contactFile;
        if (contactFile.empty()) {
            out.message = readerFormat("The file '%@' does not exist.", "*.xlsx[xls,csv,vcf]");
            return out;
        }
        // The contact file may lie deeper than the archive's root: "$$$unzip/a/contacts.xlsx"
        // gives a root ending in "$$$unzip/a/", and ImportLayoutReader later takes "images/" from
        // there.
        out.importedRootPath = readerFolderOf(contactFile);
        imageFolder = found.imageFolder.empty() ? unzip : found.imageFolder;
        out.unzipRootPath = unzip;
    }
    copiedHook.pass();
    if (job.isCancelled()) return cancelled();

    reportStatus();
    ContactsUtilObject engine;
    engine.workFolderPath = work->path();
    ImportErrorObject error;
    int32_t begun = 0;
    out.fileFormat = 0;
    const Kind dataKind = kindOfDataFile(contactFile);
    if (dataKind == kWorkbook) {
        out.fileFormat = engine.importExcelFileFormat(contactFile);
        reportStatus();
        begun = out.fileFormat == 1 ? engine.importOutlookExcelBegin(contactFile, error)
                                    : engine.importExcelBegin(contactFile, imageFolder, false, error);
        out.importedRowNum = engine.rowNum;
        engine.importExcelEnd();
    } else if (dataKind == kVCard) {
        begun = engine.importVCFBegin(contactFile, error);
        out.importedRowNum = engine.rowNum;
        engine.importVCFEnd();
    } else {
        // Code 3 is the Outlook CSV, any other is read as Gmail CSV. ImportLayoutReader tests the
        // same codes, so a change here has to be made there too.
        out.fileFormat = engine.importCSVFileFormat(contactFile);
        if (out.fileFormat == 3) {
            begun = engine.importOutlookCSVBegin(contactFile, error);
            out.importedRowNum = engine.rowNum;
            engine.importOutlookCSVEnd();
        } else {
            begun = engine.importGmailCSVBegin(contactFile, error);
            out.importedRowNum = engine.rowNum;
            engine.importGmailCSVEnd();
        }
    }
    // For workbooks and CSV files the engine's count includes the header row: 121 rows become 120
    // data rows. vCard files have no header, and a count of 0 stays 0.
    if (out.importedRowNum > 0 && dataKind != kVCard) out.importedRowNum -= 1;
    // Unrecognised columns do not fail the reading: the outcome still becomes kRead, with the flag
    // set so that the fields can be mapped next.
    if (begun == ContactsUtilObject::kImportBadHeaders || begun == ContactsUtilObject::kImportBadProperty) {
        out.gotoMapFields = true;
    } else if (begun != 0) {
        out.message = error.errorMessage.empty() ? readerFormat("The file '%@' does not exist.", request.importedFileName)
                                                 : error.errorMessage;
        return out;
    }
    // The last point at which a Stop is honoured. After it the outcome takes over the work folder,
    // which the early returns let go together with the local pointer.
    if (job.isCancelled()) return cancelled();
    out.dataFilePath = contactFile;
    out.kind = ImportReadOutcome::kRead;
    out.workFolder = std::move(work);
    return out;
}
