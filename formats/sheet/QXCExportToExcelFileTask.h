// Background job: writes the selected contacts of a source container into
// one .xls workbook in the application's temporary export folder (emptied
// first, or created; see QXCTask::setTemporaryExportFolder), one row
// per contact after a header row, in one of two layouts:
//  - simple headers (format other than 1): 26 fixed property columns, the
//    phones spread over as many phone columns as the contact with the most
//    phones needs;
//  - labeled headers (format 1): one column per distinct labeled value of the
//    contacts, the phonetic names that occur and 15 fixed columns, sorted by
//    property; 251 columns or more give -107 (record site 438).
// Photos are embedded, or copied beside the workbook and zipped with it.
//
// Results: 0; -1 stopped; -107; -108 (record site 431) for more contacts than
// a sheet has rows, before anything is written; -109 (site 432) for a folder
// other than the application's temporary export folder; the writer's code when it cannot open (no
// record), for the header row (sites 473 labeled / 550 simple) or a contact
// row (502 / 579), among them -112 when more photos are to be embedded than
// a workbook holds (4,095); the zip's code. exportedFilePath is set only on
// success.
#pragma once

#include <string>
#include <vector>

#include "core/QXCContact.h"
#include "formats/sheet/QXCColumnField.h"
#include "formats/tasks/QXCTask.h"
#include "vocabulary/QXCDateFormatter.h"

class QXCExportToExcelFileTask : public QXCTask {
  public:
    static constexpr int32_t kLabeledFormat = 1;
    // Columns of a labeled workbook; one more gives -107.
    static constexpr size_t kMaxLabeledColumns = 250;
    // Contacts of one workbook: a sheet has 65,536 rows, the first the header.
    static constexpr size_t kMaxContacts = 65535;
    static constexpr int32_t kTooManyRowsSite = 431;
    static constexpr int32_t kFolderSite = 432;

    // The folder gets a final "/". Nothing is touched on disk.
    QXCExportToExcelFileTask(const std::string& exportFolderPath, const std::string& fileName,
                             const std::string& languageCode, const QXCDateFormatter& formatter,
                             int32_t exportedExcelFormat, bool imageEmbedded);
    ~QXCExportToExcelFileTask() override;

    // Starts the job on its own thread; 0 or the thread-creation error.
    int exportFromContainer(QXCSourceContainer* source) { return start(source); }
    // The .xls or .zip written; empty unless the export succeeded. Read it
    // after waitTillFinish or stop.
    std::string exportedFilePath() const { return exportedFilePath_; }

    // The labeled-header columns of one contact (the list is replaced).
    void collectColumns(const QXCContact& contact, std::vector<QXCColumnField>& columns) const;
    // Orders columns by property id, then header text descending, then subIndex.
    static void sortColumns(std::vector<QXCColumnField>& columns);
    // The 26 property keys of the simple layout.
    static const std::vector<std::string>& simpleHeaderKeys();

  protected:
    void run() override;

  private:
    std::string exportFolderPath;
    std::string fileName;
    std::string languageCode;
    std::string exportedFilePath_;
    QXCDateFormatter dateFormatter;
    int32_t exportedExcelFormat = 0;
    bool imageEmbedded = false;
};
