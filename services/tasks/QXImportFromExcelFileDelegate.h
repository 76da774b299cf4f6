// What the screen that started a spreadsheet import hears from its front, on the
// main thread. Both messages may be left out (they do nothing by default).
#pragma once

#include <cstdint>

class QXImportFromExcelFileTask;

class QXImportFromExcelFileDelegate {
  public:
    virtual ~QXImportFromExcelFileDelegate() = default;
    // About once a second while the job runs: rows of the sheet, current row.
    virtual void importFromExcelFileTask(QXImportFromExcelFileTask& task, int64_t total,
                                         int64_t progress) {
        (void)task, (void)total, (void)progress;
    }
    // Once, after every progress message: the job's result code.
    virtual void importFromExcelFileTask(QXImportFromExcelFileTask& task, int32_t finishedWithRet) {
        (void)task, (void)finishedWithRet;
    }
};
