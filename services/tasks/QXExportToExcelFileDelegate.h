// What the screen that started an Excel export hears from its front, on the
// main thread. Both messages may be left out (they do nothing by default).
#pragma once

#include <cstdint>

class QXExportToExcelFileTask;

class QXExportToExcelFileDelegate {
  public:
    virtual ~QXExportToExcelFileDelegate() = default;
    // About once a second while the job runs; an export counts nothing, so
    // both numbers are 0.
    virtual void exportToExcelFileTask(QXExportToExcelFileTask& task, int64_t total,
                                       int64_t progress) {
        (void)task, (void)total, (void)progress;
    }
    // Once, after every progress message: the job's result code.
    virtual void exportToExcelFileTask(QXExportToExcelFileTask& task, int32_t finishedWithRet) {
        (void)task, (void)finishedWithRet;
    }
};
