// What the screen that started a vCard export hears from its front, on the
// main thread. Both messages may be left out (they do nothing by default).
#pragma once

#include <cstdint>

class QXExportToVCFTask;

class QXExportToVCFTaskDelegate {
  public:
    virtual ~QXExportToVCFTaskDelegate() = default;
    // About once a second while the job runs; an export counts nothing, so
    // both numbers are 0.
    virtual void exportToVCFTask(QXExportToVCFTask& task, int64_t total, int64_t progress) {
        (void)task, (void)total, (void)progress;
    }
    // Once, after every progress message: the job's result code.
    virtual void exportToVCFTask(QXExportToVCFTask& task, int32_t finishedWithRet) {
        (void)task, (void)finishedWithRet;
    }
};
