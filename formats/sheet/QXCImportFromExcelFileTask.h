// Background job: imports one spreadsheet (.xlsx, .xls, or a .zip archive
// holding one) into a source container. An archive is extracted into the
// unzip root and its first .xlsx workbook is read, else its first .xls. Each
// row with content becomes a new contact; the group names of a row become
// groups found by exact name or created, with memberships. Then the
// container's duplicate and missing-field lists are rebuilt, and its
// leftOutColumns name the columns whose header no property takes.
//
// Results: 0; -1 stopped (also during the extraction); -103 the archive does
// not extract (record site 352); -104 no workbook in it (site 352); -105 the
// workbook or its header row does not read (sites 390, 407); a reader code
// for a failed row (site 462); -111 the archive (site 352) or the .xlsx
// workbook (site 390) would unpack to more than its XlsxExtractBudget allows
// (the limit in MB is the record's argument, so the message names it);
// -114, -115, -116 an archive entry too deep, too many entries, an entry name
// too long (site 352, the bound as the argument; -114 and -115 also for the
// .xlsx workbook's own package, site 390); -117 an entry whose name would be
// written outside the unzip root, absolute or with a ".." component (site 352,
// or 390 in the .xlsx package; the name, as xlsx_entry_name_shown gives it, is
// the argument). A job that ends without a workbook read (an extraction or
// open that fails or is stopped, no workbook) leaves nothing in the unzip root.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formats/tasks/QXCTask.h"

class QXCImportFromExcelFileTask : public QXCTask {
  public:
    // The unzip root gets a final "/". Nothing is touched on disk.
    QXCImportFromExcelFileTask(const std::string& filePath, const std::string& unzipRoot);
    ~QXCImportFromExcelFileTask() override;

    // Starts the job on its own thread; 0 or the thread-creation error.
    int importToContainer(QXCSourceContainer* target) { return start(target); }

    // Extracts the archive into the unzip root: 0, kUnzipTooLarge when it
    // would write more than XlsxExtractBudget allows for the archive,
    // kUnzipEncrypted at the first entry that is encrypted (no password is
    // used), kUnzipUnsafeName at the first entry name that is absolute or has
    // a ".." component (getRefusedEntryName() gives it), or -1 on any other
    // failure (unreadable archive, a target that cannot be written, an entry
    // that cannot be read).
    // kUnzipTooDeep, kUnzipTooManyEntries and kUnzipNameTooLong at the first
    // entry deeper than XlsxExtractBudget::kMaxDepth, past its maxEntries()
    // (also when the archive lists more) or with a name of 1,024 bytes or
    // more; kUnzipStopped when a stop was requested meanwhile (between
    // entries and chunks). What was written stays: the job removes it.
    static constexpr int kUnzipTooLarge = -2;
    static constexpr int kUnzipEncrypted = -3;
    static constexpr int kUnzipTooDeep = -4;
    static constexpr int kUnzipTooManyEntries = -5;
    static constexpr int kUnzipNameTooLong = -6;
    static constexpr int kUnzipStopped = -7;
    static constexpr int kUnzipUnsafeName = -8;
    int unzip();
    // Creates every folder level of the path up to its last "/" (mode 0777).
    static int makeDirs(const std::string& path);
    // Tests: called on the job's thread before each entry that unzip or the
    // .xlsx workbook's open unpacks.
    static void setUnzipGateForTesting(std::function<void()> gate);

    // Removes the unzip root with what an archive's or a workbook package's
    // extraction wrote, when the job ends without a workbook read from it
    // (refused, failed, stopped, no workbook); set before the start. Unset,
    // the root is removed in place on the job's thread, which for an archive
    // of many entries takes long: a caller that waits for a stopped job
    // passes a removal that hands the work to another thread.
    void setWorkRemover(std::function<void(const std::string& root)> remover) {
        workRemover = std::move(remover);
    }

    // The workbook read (the file itself, or the one found in the archive).
    const std::string& getReadFilePath() const { return readFilePath; }
    // The entry name the last unzip refused with kUnzipUnsafeName.
    const std::string& getRefusedEntryName() const { return refusedEntryName; }

  protected:
    void run() override;

  private:
    // Removes what an extraction wrote (see setWorkRemover).
    void dropWork();
    // Ends the job with QXC_ERR_TOO_LARGE at the site, naming the limit of
    // the archive that passed it.
    void failTooLarge(const std::string& archive, int32_t site);
    // Ends the job with the code at the site, the record naming the bound or
    // the entry (args) that the archive or package passed.
    void failRefused(int32_t code, int32_t site, std::vector<std::string> args);

    std::string importFilePath;
    std::string readFilePath;
    std::string workRootPath;
    std::string refusedEntryName;
    // The entry names of the files the last unzip wrote, in the archive's order.
    std::vector<std::string> unzippedFiles;
    std::function<void(const std::string&)> workRemover;
};
