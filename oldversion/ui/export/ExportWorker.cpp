/*
 * Writes the user's contacts to a file in the chosen layout and leaves one finished file in the
 * temporary folder. ExportWorker::run picks the Custom body or the general one; each reads the
 * settings, selects contacts in its own engine and fills an ExportRowWriter with callbacks for its
 * layout. writeExportRows drives those callbacks in the order begin, rows, end, and
 * packAndNameExport then zips or moves the output under its final name. The engine's rowNo and the
 * working folder are shared by these steps, so the folder must outlive packing. Failures and Stop
 * come back as an ExportOutcome.
 */
#include "oldversion/ui/export/ExportWorker.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "formats/xlsx/xlsx_package.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/ContactsUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "oldversion/engine/ParamsObject.h"
#include "oldversion/engine/mapping/ExportWithFieldsMap.h"
#include "oldversion/ui/OldWorkFolder.h"
#include "oldversion/ui/export/ExportArchive.h"
#include "platform/native/util.h"
#include "platform/native/util_native.h"

namespace {

// Adding a layout means extending the word table, the name and extension helpers and the callback
// switches below, because several of them have a default that would silently take the new value.
enum class ExportLayout { kBackup, kMixed, kSeparate, kOutlook, kOutlookCSV, kGmail, kVCF, kCustom };

// The match ignores case, so "gmail" gives kGmail. "VCF" is not in the table: it is reached as the
// fallback, together with an empty or unknown setting.
ExportLayout exportLayoutOf(const std::string& style) {
    static const std::pair<const char*, ExportLayout> kWords[] = {
        {"Backup", ExportLayout::kBackup},   {"Mixed", ExportLayout::kMixed},
        {"Separate", ExportLayout::kSeparate}, {"Outlook", ExportLayout::kOutlook},
        {"OutlookCSV", ExportLayout::kOutlookCSV}, {"Gmail", ExportLayout::kGmail},
        {"Custom", ExportLayout::kCustom}};
    for (const auto& [word, layout] : kWords)
        if (util_equals_ignore_case(style, word)) return layout;
    return ExportLayout::kVCF;
}

// These three layouts take their columns from getProperties and are the ones in
// exportFileBackground that can send photos as separate files.
bool isOwnExportLayout(ExportLayout l) {
    return l == ExportLayout::kBackup || l == ExportLayout::kMixed || l == ExportLayout::kSeparate;
}

// Used in the final file name only. Outlook and OutlookCSV share a word, so unpacked files differ
// by extension: "Outlook-240315.xls" against "Outlook-240315.csv".
const char* exportLayoutWord(ExportLayout l) {
    switch (l) {
        case ExportLayout::kMixed: return "Mixed-";
        case ExportLayout::kBackup: return "Backup-";
        case ExportLayout::kSeparate: return "Seped-";
        case ExportLayout::kOutlook:
        case ExportLayout::kOutlookCSV: return "Outlook-";
        case ExportLayout::kGmail: return "Gmail-";
        case ExportLayout::kCustom: return "Custom-";
        case ExportLayout::kVCF: break;
    }
    return "VCF-";
}

// The output's name inside an archive, and the extension of a file sent unpacked.
const char* exportOutputName(ExportLayout l) {
    // Must agree with the path that the layout's begin callback writes to in the working folder,
    // since packAndNameExport rebuilds that path from this name. Plain kOutlook is an .xls, not a
    // CSV.
    if (l == ExportLayout::kOutlookCSV || l == ExportLayout::kGmail) return "contacts.csv";
    if (l == ExportLayout::kVCF) return "contacts.vcf";
    return "contacts.xls";
}
const char* exportPlainExtension(ExportLayout l) {
    if (l == ExportLayout::kOutlookCSV || l == ExportLayout::kGmail) return ".csv";
    if (l == ExportLayout::kVCF) return ".vcf";
    return ".xls";
}

// The settings one export reads, taken once at its start.
struct ExportSettings {
    std::string style, orderBy, fileName, password;
    bool sample = false, allProperties = false, photos = false, embedding = false;
    bool merge = false;
    // Protected, but the password could not be read (a locked keyring).
    bool passwordUnread = false;
};

// Matches "Yes" in upper or lower case; any other value, an empty one included, counts as off.
bool settingIsYes(const ParamsObject& params, const char* key) {
    return util_equals_ignore_case(params.getAParam(key), "Yes");
}

ExportSettings readExportSettings() {
    ExportSettings s;
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    // Without global parameters the defaults stand: the switches are off and the empty style leads
    // to the VCF layout.
    if (!params) return s;
    s.style = params->getAParam("Export_Property_Style");
    s.orderBy = params->getAParam("Export_OrderBy");
    s.sample = settingIsYes(*params, "Export_SampleContacts");
    s.allProperties = settingIsYes(*params, "Export_AllProperties");
    s.photos = settingIsYes(*params, "Export_ExportPhotos");
    s.embedding = settingIsYes(*params, "Photos_In_Excel");
    s.merge = settingIsYes(*params, "Export_MergeDuplicates");
    s.fileName = params->getAParam("Export_FileName");
    // A nonzero result is kept as a flag instead of being dropped, so that both bodies can refuse
    // to write before they select a contact.
    s.passwordUnread = ExportWorker::protectingPassword(*params, s.password) != 0;
    return s;
}

std::string exportText(const char* key) { return MyTranslationHelper::shared().localizedStringForKey(key); }

// Builds the "phase,n,total" text with the phase translated; row 22 of 50 becomes the translated
// "Generating" followed by ",22,50".
std::string exportProgressText(const char* phase, int64_t n, int64_t total) {
    return exportText(phase) + "," + std::to_string(n) + "," + std::to_string(total);
}

// The message is used as a translation key, so callers pass the untranslated text. The rows come
// from the worker's copy of the request, as far as it has been updated by then.
ExportOutcome exportFailed(const std::string& message, const ExportRequest& r) {
    ExportOutcome out;
    out.kind = ExportOutcome::kFailed;
    out.message = exportText(message.c_str());
    out.fromRow = r.fromRow;
    out.toRow = r.toRow;
    return out;
}

// Selects the contacts of the request (ExportRequest::inAGroup: those checked
// in the picker) and sets its rows; the plain count.
int32_t selectExportContacts(ContactsUtilObject& engine, ExportRequest& r) {
    // The set makes repeated identifiers harmless, and the loop keeps the order of engine.peoples.
    // Checked contacts that no longer exist drop out: with 5 identifiers checked and one gone, the
    // count is 4 and the rows are 1 to 4.
    if (r.inAGroup) {
        std::unordered_set<std::string> ids(r.checkedContactIds.begin(), r.checkedContactIds.end());
        std::vector<DevContact> persons;
        for (const DevContact& c : engine.peoples)
            if (ids.count(c.identifier)) persons.push_back(c);
        // Taken before persons is moved into the engine, after which its size can't be relied on.
        const int32_t count = static_cast<int32_t>(persons.size());
        engine.selectPersons(std::move(persons));
        r.fromRow = 1;
        r.toRow = count;
        return count;
    }
    engine.clearSelectedPersons();
    // All contacts: counted afresh, as Start does.
    r.totalCount = engine.getCount();
    r.fromRow = 1;
    r.toRow = r.totalCount;
    // fromRow has just been set to 1, so this equals totalCount; an empty address book gives 0 - 1
    // + 1 = 0.
    return r.toRow - r.fromRow + 1;
}

// The duplicate-neighbour merge over the sorted selection: contacts that
// hold nothing their neighbour lacks are folded into it. `write` gets each
// row to write; the pending contact is kept between calls.
class NeighbourMerge {
  public:
    // Offers the next sorted contact; emits the pending one when it stays apart.
    template <typename Write>
    void offer(ContactsObject next, Write&& write) {
        // Only the pending contact is compared, so duplicates fold only when they are adjacent in
        // the sort order. For A with a phone, A with the same phone and an email, then B, the
        // second A replaces the first, B causes it to be written, and flush writes B: two rows
        // from three contacts. When each contains the other, the earlier one stays.
        if (!pending_) {
            pending_ = std::move(next);
        } else if (ContactsUtilObject::contactContainsContact(*pending_, next)) {
            // dropped
        } else if (ContactsUtilObject::contactContainsContact(next, *pending_)) {
            pending_ = std::move(next);
        } else {
            write(*pending_);
            pending_ = std::move(next);
        }
    }
    template <typename Write>
    void flush(Write&& write) {
        // The last contact of a run is still pending when the input ends, so leaving out this call
        // would lose it. The reset makes a second flush write nothing.
        if (pending_) write(*pending_);
        pending_.reset();
    }

  private:
    std::optional<ContactsObject> pending_;
};

// The rows the merge will write (the first, counting pass).
int32_t mergedExportRowCount(ContactsUtilObject& engine, const std::string& orderBy, int32_t count) {
    // Sorting is needed here because this pass runs before the writer's begin. It must use the
    // same order and the same merge rules as the writing pass, or the row count handed to begin
    // would not match the rows written.
    engine.genSortedContacts(orderBy);
    NeighbourMerge merge;
    int32_t rows = 0;
    for (int32_t i = 0; i < count; ++i) {
        std::optional<ContactsObject> c = engine.getASortedContact(i);
        // An index that yields no contact is passed over, as it is in the writing pass, so both
        // passes see the same sequence.
        if (c) merge.offer(std::move(*c), [&](const ContactsObject&) { ++rows; });
    }
    merge.flush([&](const ContactsObject&) { ++rows; });
    return rows;
}

// One layout's writer behind the row protocol.
struct ExportRowWriter {
    // Most rows the file can hold (0: no bound); more end the export before
    // anything is written.
    int32_t maxRows = 0;
    // Gets the number of rows to be written, which is the merged count when merging is on.
    std::function<int32_t(int32_t rowCount)> begin;
    // Used without merging: it fetches the next contact itself, by way of engine.rowNo, and gives
    // back the name for the progress display. The row callbacks return 0 for success; -1 does not
    // end the export, any other value does.
    std::function<int32_t(std::string& name)> nextRow;
    // Used with merging, where NeighbourMerge has already chosen the contact to write.
    std::function<int32_t(std::string& name, const ContactsObject&)> givenRow;
    std::function<int32_t()> end;
};

// What writeExportRows gives when the rows do not fit the file.
constexpr int32_t kPastRowLimit = std::numeric_limits<int32_t>::min();

// Steps 4 to 6: begin, the rows (merged or not), end. 0, a write failure
// (negative; kPastRowLimit when the rows do not fit) or 1 when stopped.
int32_t writeExportRows(ContactsUtilObject& engine, ExportRowWriter& writer, const ExportSettings& s,
                  const ExportRequest& r, int32_t count, const OldJobState& job,
                  ExportProgress& progress) {
    // Counting comes first so that the limit applies to merged rows: 70,000 contacts that fold to
    // 60,000 fit a limit of 65,535, while without merging they are refused. The early return comes
    // before begin, so no end call is owed.
    const int32_t rowCount = s.merge ? mergedExportRowCount(engine, s.orderBy, count) : count;
    if (writer.maxRows > 0 && rowCount > writer.maxRows) return kPastRowLimit;
    int32_t result = writer.begin(rowCount);
    // rowNo counts from zero and fromRow from one, so a request starting at row 1 sets it to 0.
    // The Custom nextRow reads its contact at this index.
    engine.rowNo = r.fromRow - 1;
    bool stopped = false;
    NeighbourMerge merge;
    // The number shown is the position in the selection, not the count of rows written, because
    // toRow stays the unmerged count. With 50 contacts and no merging, passes 0, 21, 42 and 49
    // report 1, 22, 43 and 50.
    auto report = [&](int32_t pass, const std::string& name) {
        progress.updateCurrentExportContact(name);
        progress.updateExportFileProgress(exportProgressText("Generating", pass + r.fromRow, r.toRow));
    };
    // A failed begin leaves result nonzero, so no row is tried. An empty selection also skips the
    // loop, and the file is then just begun and ended.
    for (int32_t pass = 0; result == 0 && pass < count; ++pass) {
        // Checked before each contact, so a Stop takes effect once the current one is finished.
        if (job.isCancelled()) {
            stopped = true;
            break;
        }
        const bool last = pass == count - 1;
        // With merging this may run zero, one or two times in a pass. Folded contacts cause no
        // report, so progress can skip steps that the unmerged export would show.
        auto write = [&](const ContactsObject& contact) {
            std::string name;
            const int32_t rc = writer.givenRow(name, contact);
            if (rc != 0 && rc != -1) result = rc;
            if (pass % ExportWorker::kProgressEvery == 0 || last || result != 0) report(pass, name);
        };
        if (s.merge) {
            std::optional<ContactsObject> next = engine.getASortedContact(pass);
            if (next) merge.offer(std::move(*next), write);
            // Must follow the offer: for two contacts that stay apart, the last pass writes the
            // first through offer and the second through flush. After a failed write the pending
            // contact is not written.
            if (last && result == 0) merge.flush(write);
        } else {
            std::string name;
            const int32_t rc = writer.nextRow(name);
            if (rc != 0 && rc != -1) result = rc;
            if (pass % ExportWorker::kProgressEvery == 0 || last || result != 0) report(pass, name);
        }
        // Done between rows, when no contact is being written. The counter is cleared by hand so
        // that the next reload waits until the limit is passed again.
        if (engine.accessedImagesSize > ContactsUtilObject::kImagesSizeLimit) {
            engine.reloadAddressBook();
            engine.accessedImagesSize = 0;
        }
    }
    // Called after a failure or a Stop as well, so that what begin opened gets closed before the
    // working folder goes.
    const int32_t ended = writer.end();
    // An error on closing counts only if the rows went well and nobody pressed Stop; an earlier
    // error is kept, and a stopped file is discarded anyway. A positive code such as 5 becomes -5.
    if (result == 0 && ended != 0 && !stopped) result = ended < 0 ? ended : -ended;
    // Failures are made negative because 1 is reserved for "stopped"; a row error of 1 would
    // otherwise be taken for a Stop.
    if (result != 0) return result < 0 ? result : -result;
    return stopped ? 1 : 0;
}

// The files below the images folder, relative, in name order.
std::vector<std::string> exportImageSubpaths(const std::string& folder) {
    std::vector<std::string> paths;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // Folders get a trailing "/", by which the packer's entry list later tells them from
        // files.
        paths.push_back(std::filesystem::relative(it->path(), folder, ec).generic_string() +
                        (it->is_directory(ec) ? "/" : ""));
    }
    // Sorting puts a folder before its contents, since "a/" is a prefix of "a/b.jpg", and makes
    // the archive order independent of the directory's own order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Steps 7 and 8: packing and the final name. The output and the photos lie
// in the job's working folder `work`; the final file goes to the temporary
// folder under its final name.
ExportOutcome packAndNameExport(ExportLayout layout, const ExportSettings& s, bool photoFiles,
                          const std::string& work, const ExportRequest& r, const OldJobState& job,
                          ExportProgress& progress) {
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    const std::string output = work + exportOutputName(layout);
    const std::string images = work + "images/";
    const bool password = !s.password.empty();
    // Empty when photos are embedded, not wanted or simply absent; a password-protected export
    // then gets an archive without an images folder.
    const std::vector<std::string> photos = photoFiles ? exportImageSubpaths(images) : std::vector<std::string>{};
    const uint64_t size = CommonUtilObject::sizeOfFilePath(output);
    // A password always forces an archive. Otherwise it takes at least one photo file and an
    // output of at most kLargestZippedFile bytes, the photos not counted: at 83,886,079 bytes both
    // are zipped, at 83,886,080 the output goes out alone.
    const bool archive =
        password || (!photos.empty() && size <= ExportWorker::kLargestZippedFile);

    const std::string extension = archive ? ".zip" : exportPlainExtension(layout);
    std::string name = ExportWorker::finalFileName(s.fileName, exportLayoutWord(layout),
                                                   CommonUtilObject::currentDate(), extension);
    // Uniqueness is checked against the sharing folder, while the file itself is put in the
    // temporary folder. A leftover of the same name there is therefore removed before the new one
    // is written.
    name = CommonUtilObject::unusedFileNameInSharingFolder(name);
    const std::string destination = tmp + name;
    util_remove_file(destination);

    if (archive) {
        // The contact file comes first in the archive. An entry with an empty source path stands
        // for a folder, which has no content to read.
        std::vector<ExportArchive::Entry> entries{{exportOutputName(layout), output, false}};
        if (!photos.empty()) {
            entries.push_back({"images/", std::string(), false});
            for (const std::string& p : photos)
                entries.push_back({"images/" + p, p.back() == '/' ? std::string() : images + p, true});
        }
        ExportArchive packer(destination, s.password);
        // The callback is asked during packing; returning false on a Stop makes write end with
        // kStopped, which is reported apart from a real failure.
        const int32_t rc = packer.write(entries, 3, [&](size_t n, size_t total) {
            if (job.isCancelled()) return false;
            progress.updateExportFileProgress(
                exportProgressText("Compressing", static_cast<int64_t>(n), static_cast<int64_t>(total)));
            return true;
        });
        if (rc == ExportArchive::kStopped) {
            ExportOutcome out;
            out.kind = ExportOutcome::kStopped;
            out.fromRow = r.fromRow;
            out.toRow = r.toRow;
            return out;
        }
        if (rc != ExportArchive::kOk) return exportFailed(ExportWorker::kArchiveFailed, r);
    } else if (std::rename(output.c_str(), destination.c_str()) != 0) {
        return exportFailed(ExportWorker::kArchiveFailed, r);
    }
    ExportOutcome out;
    // A Stop that came too late to interrupt packing still yields kStopped. The path is set in
    // both cases, because the file already exists at destination.
    out.kind = job.isCancelled() ? ExportOutcome::kStopped : ExportOutcome::kDone;
    out.exportFilePath = destination;
    out.fromRow = r.fromRow;
    out.toRow = r.toRow;
    return out;
}

ExportOutcome stoppedExportOutcome(const ExportRequest& r) {
    ExportOutcome out;
    out.kind = ExportOutcome::kStopped;
    out.fromRow = r.fromRow;
    out.toRow = r.toRow;
    return out;
}

}  // namespace

// Separators are replaced before leading dots are removed, so "../a/b" becomes ".._a_b" and then
// "_a_b": the result can neither name another folder nor be a hidden file.
std::string ExportWorker::sanitizedFileName(const std::string& name, size_t maxBytes) {
    std::string out;
    out.reserve(name.size());
    for (char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            out += '_';
        else
            out += ch;
    }
    // A name made of dots alone becomes empty, and finalFileName then leaves out the name part
    // together with its hyphen.
    const size_t firstKept = out.find_first_not_of('.');
    out = firstKept == std::string::npos ? std::string() : out.substr(firstKept);
    // out[cut] is the first byte to be dropped; if it is a UTF-8 continuation byte, the cut would
    // split a character. For "aé" (61 C3 A9) and a limit of 2, byte 2 is A9, so cut moves back to
    // 1 and "a" remains.
    if (out.size() > maxBytes) {
        size_t cut = maxBytes;
        // Back up to the start of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

// For "Friends", "Mixed-", "20240315" and ".zip" the date becomes "240315" and the tail
// "Mixed-240315.zip", 16 bytes. That leaves 255 - 16 - 1 - 12 = 226 bytes for the name, and the
// result is "Friends-Mixed-240315.zip".
std::string ExportWorker::finalFileName(const std::string& fileNameSetting,
                                        const std::string& exportLayoutWord,
                                        const std::string& yyyymmdd,
                                        const std::string& extension) {
    const std::string date = yyyymmdd.size() > 2 ? yyyymmdd.substr(2) : yyyymmdd;
    const std::string tail = exportLayoutWord + date + extension;
    // Room for the " (n)" that uniqueness may add.
    constexpr size_t kUniqueRoom = 12;
    // The comparison comes before the subtraction because size_t would wrap round to a huge value
    // for an overlong tail; the room is then 0 and only the tail is used.
    const size_t room = kMaxFileNameBytes > tail.size() + 1 + kUniqueRoom
                            ? kMaxFileNameBytes - tail.size() - 1 - kUniqueRoom
                            : 0;
    const std::string name = sanitizedFileName(fileNameSetting, room);
    return name.empty() ? tail : name + "-" + tail;
}

int32_t ExportWorker::protectingPassword(ParamsObject& params, std::string& password) {
    // Cleared first, so that a caller reusing a string doesn't keep an old password when
    // protection is off.
    password.clear();
    if (!settingIsYes(params, "Password_Protected")) return 0;
    // The password comes from the secret store (ParamsObject reads it there).
    return params.readPassword(password);
}

ExportOutcome ExportWorker::run(const ExportRequest& request, const OldJobState& job,
                                ExportProgress& progress) {
    // Without global parameters the style is empty, which is not Custom, so the general body runs.
    std::shared_ptr<ParamsObject> params = gGlobalParams();
    const std::string style = params ? params->getAParam("Export_Property_Style") : std::string();
    return exportLayoutOf(style) == ExportLayout::kCustom ? exportCustomFileBackground(request, job, progress)
                                              : exportFileBackground(request, job, progress);
}

// The callbacks below capture locals by reference; this holds because writeExportRows calls them
// before this function returns. They must not be stored or run on another thread.
ExportOutcome ExportWorker::exportFileBackground(const ExportRequest& request,
                                                 const OldJobState& job, ExportProgress& progress) {
    // A copy, because selectExportContacts replaces the rows and the total; the outcomes built
    // after it carry those new values.
    ExportRequest r = request;
    // The export's own working folder (outputs, photo folder); it goes when
    // the export ends, however it ends.
    const std::shared_ptr<OldWorkFolder> work = OldWorkFolder::make(OldWorkFolder::kExport);
    if (!work) return exportFailed(kArchiveFailed, r);
    const std::string tmp = work->path();
    const std::string xls = tmp + "contacts.xls";
    ExportSettings s = readExportSettings();
    // Never the contacts in the clear when they were to be protected.
    if (s.passwordUnread) return exportFailed(kPasswordUnread, r);
    const ExportLayout layout = exportLayoutOf(s.style);
    // A backup overrides the user's choices: every property, no sample, and photos as files next
    // to the workbook. It uses the Mixed columns and is therefore zipped when photo files were
    // written, within the size limit.
    if (layout == ExportLayout::kBackup) {
        s.allProperties = true;
        s.photos = true;
        s.sample = false;
        s.embedding = false;
    }
    ContactsUtilObject engine;
    engine.workFolderPath = tmp;
    std::vector<PropertyObject> columns;
    if (isOwnExportLayout(layout)) {
        std::string message;
        std::optional<std::vector<PropertyObject>> found = engine.getProperties(
            layout == ExportLayout::kSeparate ? ContactsUtilObject::kLayoutSeparate
                                        : ContactsUtilObject::kLayoutMixed,
            s.sample, s.allProperties, s.photos, s.embedding, message);
        // The engine supplies the reason in message, and exportFailed translates it.
        if (!found) return exportFailed(message, r);
        columns = std::move(*found);
        // Checked before any contact is selected; 254 columns pass and 255 are refused with the
        // advice to choose Mixed.
        if (layout == ExportLayout::kSeparate &&
            columns.size() > static_cast<size_t>(kMaxSeparateColumns)) {
            return exportFailed(kSeparateTooWide, r);
        }
    }
    const std::string images = tmp + "images/";
    xlsx_make_dirs(images);

    const int32_t count = selectExportContacts(engine, r);
    // Only "all contacts" fails when empty. An empty picker selection goes on and produces a file
    // without contacts.
    if (count <= 0 && !r.inAGroup) return exportFailed(kNothingToExport, r);
    const std::string& order = s.orderBy;
    const bool inAGroup = r.inAGroup;
    ExportRowWriter w;
    if (layout != ExportLayout::kOutlookCSV && layout != ExportLayout::kGmail && layout != ExportLayout::kVCF)
        w.maxRows = kMaxXlsContacts;
    // Here rows is the count after merging. The default branch is the vCard layout, as run sends
    // Custom to the other body.
    w.begin = [&](int32_t rows) -> int32_t {
        switch (layout) {
            case ExportLayout::kBackup:
            case ExportLayout::kMixed:
            case ExportLayout::kSeparate:
                return engine.exportExcelBegin(xls, images, s.sample, columns, s.embedding, order,
                                               rows, inAGroup, 0);
            case ExportLayout::kOutlook:
                return engine.exportOutlookExcelBegin(xls, order, rows, inAGroup, 0);
            case ExportLayout::kOutlookCSV:
                return engine.exportOutlookCSVBegin(tmp + "contacts.csv", order, rows, inAGroup, 0);
            case ExportLayout::kGmail:
                return engine.exportGmailCSVBegin(tmp + "contacts.csv", order, rows, inAGroup, 0);
            default:
                return engine.exportVCF(tmp + "contacts.vcf", order, rows, inAGroup, 0);
        }
    };
    w.nextRow = [&](std::string& name) -> int32_t {
        switch (layout) {
            case ExportLayout::kOutlook: return engine.exportOutlookExcelARow(name);
            case ExportLayout::kOutlookCSV: return engine.exportOutlookCSVARow(name);
            case ExportLayout::kGmail: return engine.exportGmailCSVARow(name);
            case ExportLayout::kVCF: return engine.exportVCFARow(name);
            default: return engine.exportExcelARow(name);
        }
    };
    w.givenRow = [&](std::string& name, const ContactsObject& c) -> int32_t {
        switch (layout) {
            case ExportLayout::kOutlook: return engine.exportOutlookExcelARow(name, c);
            case ExportLayout::kOutlookCSV: return engine.exportOutlookCSVARow(name, c);
            case ExportLayout::kGmail: return engine.exportGmailCSVARow(name, c);
            case ExportLayout::kVCF: return engine.exportVCFARow(name, c);
            default: return engine.exportExcelARow(name, c);
        }
    };
    // kOutlook has no case of its own: its workbook is closed by exportExcelEnd, like those of the
    // three own layouts.
    w.end = [&]() -> int32_t {
        switch (layout) {
            case ExportLayout::kOutlookCSV: return engine.exportOutlookCSVEnd();
            case ExportLayout::kGmail: return engine.exportGmailCSVEnd();
            case ExportLayout::kVCF: return engine.exportVCFEnd();
            default: return engine.exportExcelEnd();
        }
    };
    const int32_t rc = writeExportRows(engine, w, s, r, count, job, progress);
    // kPastRowLimit is itself negative, so it must be tested before the general failure check, or
    // the user would get the wrong message.
    if (rc == kPastRowLimit) return exportFailed(kTooManyForXls, r);
    if (rc < 0) return exportFailed(kWriteFailed, r);
    progress.updateCurrentExportContact(std::string());
    // Also catches a Stop pressed after the last row, before any packing starts. The working
    // folder goes on return, and the unfinished output with it.
    if (rc == 1 || job.isCancelled()) return stoppedExportOutcome(r);
    const bool photoFiles = isOwnExportLayout(layout) && s.photos && !s.embedding;
    return packAndNameExport(layout, s, photoFiles, tmp, r, job, progress);
}

// Takes the same steps as exportFileBackground, but the columns come from the request's
// customFields and the rows go through ExportWithFieldsMap, so getProperties and the engine's own
// row writers are not used.
ExportOutcome ExportWorker::exportCustomFileBackground(const ExportRequest& request,
                                                       const OldJobState& job,
                                                       ExportProgress& progress) {
    ExportRequest r = request;
    const std::shared_ptr<OldWorkFolder> work = OldWorkFolder::make(OldWorkFolder::kExport);
    if (!work) return exportFailed(kArchiveFailed, r);
    const std::string tmp = work->path();
    const std::string xls = tmp + "contacts.xls";
    ExportSettings s = readExportSettings();
    // Never the contacts in the clear when they were to be protected.
    if (s.passwordUnread) return exportFailed(kPasswordUnread, r);
    const std::string images = tmp + "images/";
    xlsx_make_dirs(images);

    ContactsUtilObject engine;
    engine.workFolderPath = tmp;
    const int32_t count = selectExportContacts(engine, r);
    if (count <= 0 && !r.inAGroup) return exportFailed(kNothingToExport, r);
    // Created only in begin, because its constructor needs the final row count. The other
    // callbacks rely on writeExportRows calling begin first, and end only after it.
    std::unique_ptr<ExportWithFieldsMap> writer;
    FieldsMapError error;
    auto write = [&](std::string& name, const ContactsObject& contact) {
        // The name is for the progress display only; a contact without a personal name shows its
        // company.
        name = contact.getFullName();
        if (name.empty()) name = contact.company;
        return writer->exportAContact(contact, error);
    };
    ExportRowWriter w;
    w.maxRows = kMaxXlsContacts;
    w.begin = [&](int32_t rows) {
        writer = std::make_unique<ExportWithFieldsMap>(xls, images, rows, s.embedding, r.customFields);
        const int32_t rc = writer->exportBegin(error);
        // No engine begin function is called in this layout, so the sorting that getASortedContact
        // depends on has to be done here.
        engine.genSortedContacts(s.orderBy);
        return rc;
    };
    w.nextRow = [&](std::string& name) -> int32_t {
        std::optional<ContactsObject> next = engine.getASortedContact(engine.rowNo);
        // Advances even when no contact was found, so a gap is skipped with result 0 and not tried
        // again.
        engine.rowNo += 1;
        return next ? write(name, *next) : 0;
    };
    w.givenRow = write;
    w.end = [&] { return writer->exportEnd(); };
    const int32_t rc = writeExportRows(engine, w, s, r, count, job, progress);
    if (rc == kPastRowLimit) return exportFailed(kTooManyForXls, r);
    if (rc < 0) {
        ExportOutcome out = exportFailed(kArchiveFailed, r);
        // The writer's own description is more exact than the general text and replaces it when
        // there is one.
        if (!error.message.empty()) out.message = error.localizedDescription();
        return out;
    }
    progress.updateCurrentExportContact(std::string());
    if (rc == 1 || job.isCancelled()) return stoppedExportOutcome(r);
    // Export_ExportPhotos is not consulted here. Without embedding, the files found in the images
    // folder decide: if there are none and no password is set, the plain .xls goes out.
    return packAndNameExport(ExportLayout::kCustom, s, !s.embedding, tmp, r, job, progress);
}
