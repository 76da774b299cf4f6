#include "formats/sheet/QXCImportFromExcelFileTask.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/QXCUtil.h"
#include "formats/sheet/QXCExcelReader.h"
#include "formats/xlsx/xlsx_package.h"
#include "platform/native/TestGate.h"

namespace {

constexpr size_t kNameBufferSize = 1024;
constexpr size_t kChunkSize = 8192;
// The contacts read before they go into the container together.
constexpr size_t kAddRunContacts = 4096;

// An entry name that could reach outside the unzip root: absolute, or with a
// ".." component under either separator, or holding a NUL byte.
bool isUnsafeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
    if (name.find('\0') != std::string::npos) return true;
    if (name.find("../") != std::string::npos) return true;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (name.compare(start, i - start, "..") == 0 && i - start == 2) return true;
            start = i + 1;
        }
    }
    return false;
}

// The archive's first workbook in its own order: its first .xlsx entry, else
// its first .xls (`entries` are the files unzip wrote, in the archive's
// order). An entry with a component that begins with a dot is a hidden file
// (a Mac's "._" copies among them), never a workbook. Empty when none.
std::string firstWorkbook(const std::vector<std::string>& entries) {
    const auto hidden = [](const std::string& name) {
        for (size_t at = 0;;) {
            const size_t end = std::min(name.find('/', at), name.size());
            if (name[at] == '.' && end - at != 1) return true;  // "." names the folder itself
            if (end == name.size()) return false;
            at = end + 1;
        }
    };
    for (const char* suffix : {".xlsx", ".xls"}) {
        for (const std::string& name : entries)
            if (util_has_suffix_ignore_case(name, suffix) && !hidden(name)) return name;
    }
    return std::string();
}

// An archive of no entries is its end record alone, which the zip library
// refuses to open.
bool isEmptyArchive(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char record[22];
    const size_t n = std::fread(record, 1, sizeof record, f);
    const bool atEnd = std::fgetc(f) == EOF;
    std::fclose(f);
    if (n != sizeof record || !atEnd) return false;
    static const unsigned char kEnd[4] = {'P', 'K', 5, 6};
    if (!std::equal(kEnd, kEnd + 4, record)) return false;
    for (size_t i = 4; i < 20; ++i)
        if (record[i] != 0) return false;
    return true;
}

struct UnzipCloser {
    void operator()(void* zf) const {
        if (zf) unzClose(zf);
    }
};

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

TestGate unzipGate;

}  // namespace

QXCImportFromExcelFileTask::QXCImportFromExcelFileTask(const std::string& filePath,
                                                       const std::string& unzipRoot)
    : importFilePath(filePath), workRootPath(unzipRoot) {
    if (!util_has_suffix_ignore_case(workRootPath, "/")) workRootPath += "/";
}

QXCImportFromExcelFileTask::~QXCImportFromExcelFileTask() {
    stopAndWait();
}

void QXCImportFromExcelFileTask::setUnzipGateForTesting(std::function<void()> gate) {
    unzipGate.set(std::move(gate));
}

int QXCImportFromExcelFileTask::makeDirs(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        const std::string level = path.substr(0, i);
        if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    }
    return 0;
}

int QXCImportFromExcelFileTask::unzip() {
    refusedEntryName.clear();
    unzippedFiles.clear();
    std::unique_ptr<void, UnzipCloser> zf(unzOpen(importFilePath.c_str()));
    if (!zf) return isEmptyArchive(importFilePath) ? 0 : -1;
    unz_global_info global{};
    if (unzGetGlobalInfo(zf.get(), &global) != UNZ_OK) return -1;
    if (global.number_entry == 0) return 0;
    // An archive that lists more entries than may be made is refused before
    // anything is written (takeEntry counts them too, should the directory
    // hold more than it says).
    if (global.number_entry > XlsxExtractBudget::maxEntries()) return kUnzipTooManyEntries;
    std::vector<char> buffer(kChunkSize);
    // A small archive must not fill the disk: what it writes is capped.
    XlsxExtractBudget budget = XlsxExtractBudget::forArchive(importFilePath);
    for (;;) {
        unzipGate.pass();
        if (isStopRequested()) return kUnzipStopped;
        char nameBuffer[kNameBufferSize] = {};
        unz_file_info info{};
        if (unzGetCurrentFileInfo(zf.get(), &info, nameBuffer, sizeof nameBuffer, nullptr, 0,
                                  nullptr, 0) != UNZ_OK)
            return -1;
        // A name that does not fit the buffer is refused rather than cut.
        if (info.size_filename >= kNameBufferSize) return kUnzipNameTooLong;
        const int32_t nameLength = static_cast<int32_t>(info.size_filename);
        std::string name = util_to_utf8(nameBuffer, nameLength);
        if (name.empty()) name.assign(nameBuffer, static_cast<size_t>(nameLength));
        if (isUnsafeEntryName(name)) {
            refusedEntryName = name;
            return kUnzipUnsafeName;
        }
        if (!budget.takeEntry(name)) {
            if (budget.refusal == XlsxExtractBudget::Refusal::kDepth) return kUnzipTooDeep;
            if (budget.refusal == XlsxExtractBudget::Refusal::kEntries) return kUnzipTooManyEntries;
            return kUnzipTooLarge;
        }
        const std::string target = workRootPath + name;
        if (name.back() == '/') {
            mkdir(target.c_str(), 0777);
        } else {
            // Bit 0 of the general purpose flags: the entry is encrypted. Read
            // without its password it would give garbage.
            if (info.flag & 1u) return kUnzipEncrypted;
            if (unzOpenCurrentFile(zf.get()) != UNZ_OK) return -1;
            std::unique_ptr<FILE, FileCloser> out(std::fopen(target.c_str(), "wb"));
            if (!out) {
                makeDirs(target);
                out.reset(std::fopen(target.c_str(), "wb"));
            }
            if (!out) {
                unzCloseCurrentFile(zf.get());
                return -1;
            }
            int n;
            bool tooLarge = false;
            bool stopped = false;
            while ((n = unzReadCurrentFile(zf.get(), buffer.data(),
                                           static_cast<unsigned>(buffer.size()))) > 0) {
                if (isStopRequested()) {
                    n = -1;
                    stopped = true;
                    break;
                }
                if (!budget.take(static_cast<uint64_t>(n))) {
                    n = -1;  // more than the archive may write
                    tooLarge = true;
                    break;
                }
                if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out.get()) !=
                    static_cast<size_t>(n)) {
                    n = -1;  // a full disk fails the extraction
                    break;
                }
            }
            const bool written = std::fclose(out.release()) == 0;
            if (n < 0 || !written) {
                unzCloseCurrentFile(zf.get());
                return stopped ? kUnzipStopped : tooLarge ? kUnzipTooLarge : -1;
            }
            // A damaged entry (its checksum does not match) fails here.
            if (unzCloseCurrentFile(zf.get()) != UNZ_OK) return -1;
            unzippedFiles.push_back(name);
        }
        const int next = unzGoToNextFile(zf.get());
        if (next == UNZ_END_OF_LIST_OF_FILE) break;
        if (next != UNZ_OK) return -1;
    }
    return 0;
}

void QXCImportFromExcelFileTask::dropWork() {
    // What an extraction wrote that no workbook is read from is of no use: it
    // goes now, rather than at the next import.
    // (Entries whose names begin with a dot go too: a package's "_rels/.rels".)
    if (workRemover)
        workRemover(workRootPath);
    else
        xlsx_remove_tree(workRootPath);
}

void QXCImportFromExcelFileTask::failTooLarge(const std::string& archive, int32_t site) {
    const uint64_t limit = XlsxExtractBudget::forArchive(archive).limit;
    failRefused(QXC_ERR_TOO_LARGE, site, {std::to_string(limit >> 20)});
}

void QXCImportFromExcelFileTask::failRefused(int32_t code, int32_t site,
                                             std::vector<std::string> args) {
    recordError(code, site, std::move(args));
    finish(code);
}

void QXCImportFromExcelFileTask::run() {
    if (!util_dir_exists(workRootPath)) mkdir(workRootPath.c_str(), 0777);
    if (util_has_suffix_ignore_case(importFilePath, ".zip")) {
        const int unzipped = unzip();
        if (unzipped != 0) dropWork();
        if (unzipped == kUnzipStopped) {
            finish(QXC_ERR_STOPPED);
            return;
        }
        if (unzipped == kUnzipTooLarge) {
            failTooLarge(importFilePath, 352);
            return;
        }
        if (unzipped == kUnzipEncrypted) {
            // Said as such, with the archive's name: the generic text would
            // leave the person guessing.
            recordError(QXC_ERR_ENCRYPTED, 352);
            const size_t slash = importFilePath.find_last_of('/');
            error->args = {slash == std::string::npos ? importFilePath : importFilePath.substr(slash + 1)};
            finish(QXC_ERR_ENCRYPTED);
            return;
        }
        // Each refusal names its cause and the bound it passed.
        const struct {
            int unzipped;
            int32_t code;
            uint64_t bound;
        } refusals[] = {
            {kUnzipTooDeep, QXC_ERR_ARCHIVE_TOO_DEEP, XlsxExtractBudget::kMaxDepth},
            {kUnzipTooManyEntries, QXC_ERR_ARCHIVE_TOO_MANY_ENTRIES, XlsxExtractBudget::maxEntries()},
            {kUnzipNameTooLong, QXC_ERR_ARCHIVE_NAME_TOO_LONG, kNameBufferSize - 1},
        };
        for (const auto& refusal : refusals) {
            if (unzipped != refusal.unzipped) continue;
            failRefused(refusal.code, 352, {std::to_string(refusal.bound)});
            return;
        }
        if (unzipped == kUnzipUnsafeName) {
            failRefused(QXC_ERR_ARCHIVE_UNSAFE_NAME, 352,
                        {xlsx_entry_name_shown(refusedEntryName)});
            return;
        }
        if (unzipped != 0) {
            recordError(-103, 352);
            finish(-103);
            return;
        }
        // The first workbook in the archive's order, not the unpacked
        // folder's listing order (which the file system chooses).
        const std::string book = firstWorkbook(unzippedFiles);
        if (book.empty()) {
            dropWork();
            recordError(QXC_ERR_NO_WORKBOOK, 352);
            finish(QXC_ERR_NO_WORKBOOK);
            return;
        }
        readFilePath = workRootPath + book;
    } else {
        readFilePath = importFilePath;
    }
    QXCExcelReader reader(readFilePath, workRootPath);
    // A workbook's rows are converted while it opens: the count moves and a
    // stop is honoured meanwhile.
    int64_t shown = 0;
    reader.setOpenWatch([this, &shown](int64_t found, int64_t expected) {
        setTotal(expected);
        setProgress(found);
        shown = found;
        return !isStopRequested();
    });
    reader.setStopCheck([this] {
        unzipGate.pass();
        return isStopRequested();
    });
    const int opened = reader.open();
    // What a failed, refused or stopped open unpacked serves nothing: it goes
    // now, not at the next import.
    if (opened != 0) dropWork();
    if (opened == XLSXFunc::kStopped || (opened != 0 && isStopRequested())) {
        reader.close();
        finish(-1);
        return;
    }
    // The workbook's own package is refused for the same causes as an
    // archive, and says so the same way.
    if (opened == XLSXFunc::kPackageTooLarge) {
        failTooLarge(readFilePath, 390);
        return;
    }
    if (opened == XLSXFunc::kPackageTooDeep) {
        failRefused(QXC_ERR_ARCHIVE_TOO_DEEP, 390, {std::to_string(XlsxExtractBudget::kMaxDepth)});
        return;
    }
    if (opened == XLSXFunc::kPackageTooManyEntries) {
        failRefused(QXC_ERR_ARCHIVE_TOO_MANY_ENTRIES, 390,
                    {std::to_string(XlsxExtractBudget::maxEntries())});
        return;
    }
    if (opened != 0 && !reader.refusedEntryName().empty()) {
        failRefused(QXC_ERR_ARCHIVE_UNSAFE_NAME, 390,
                    {xlsx_entry_name_shown(reader.refusedEntryName())});
        return;
    }
    if (opened != 0) {
        recordError(-105, 390);
        finish(-105);
        return;
    }
    setTotal(reader.getRowCount());
    result = 0;
    // The count never goes back below what the open showed.
    auto showProgress = [&] {
        setProgress(std::max<int64_t>(std::min<int64_t>(shown, reader.getRowCount()),
                                      reader.getCurrentRow()));
    };
    showProgress();
    if (reader.readColumnHeaders() != 0) {
        recordError(-105, 407);
        reader.close();
        finish(-105);
        return;
    }
    int value = 0;
    std::vector<std::string> groupNames;
    // One contact at most per row below the headers (the sheet's bounds are
    // capped at the format's own row limit).
    if (container) {
        const int32_t rows = reader.getRowCount() - reader.getCurrentRow();
        container->reserveContacts(static_cast<size_t>(std::max(rows, 0)));
    }
    // The contacts go into the container a run at a time: its bulk add asks
    // for the records of the next contacts while it files one (each is far
    // from the last in memory), then their groups follow in the same order.
    QXCSourceContainer::ContactList run;
    std::vector<std::vector<std::string>> runGroups;
    auto addRun = [&] {
        container->addContacts(run);
        for (size_t k = 0; k < run.size(); ++k) addToNamedGroups(run[k], runGroups[k]);
        run.clear();
        runGroups.clear();
    };
    while (container && !reader.isEnd() && !isStopRequested()) {
        showProgress();
        std::shared_ptr<QXCContact> contact;
        const int rc = reader.readContact(contact, groupNames);
        if (rc != 1) {
            value = rc;
            break;
        }
        run.push_back(std::move(contact));
        runGroups.push_back(std::move(groupNames));
        groupNames.clear();
        if (run.size() == kAddRunContacts) addRun();
    }
    if (container) addRun();
    // The reader's buffers and the rest of the sheet's text go before the
    // duplicate lists are built: that rebuild is when an import holds the most.
    reader.close();
    // The columns no property took are named with what they held, so that
    // the person hears what the import left out.
    if (container) container->leftOutColumns = reader.leftOutColumns();
    int code = value;
    if (isStopRequested()) {
        code = -1;
    } else if (container) {
        if (value != 0) recordError(value, 462);
        container->regenDupNoContacts();
        // The contacts stay in the container: the pages freed between them
        // go back when it goes.
        releaseFreeMemoryAtEnd = container->getContactsCount() == 0;
    }
    finish(code);
}
