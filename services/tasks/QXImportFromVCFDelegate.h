// What the screen that started a vCard import hears from its front, on the
// main thread. Both messages may be left out (they do nothing by default).
#pragma once

#include <cstdint>

class QXImportFromVCFTask;

class QXImportFromVCFDelegate {
  public:
    virtual ~QXImportFromVCFDelegate() = default;
    // About once a second while the job runs: cards in the file, current card.
    virtual void importFromVCFTask(QXImportFromVCFTask& task, int64_t total, int64_t progress) {
        (void)task, (void)total, (void)progress;
    }
    // Once, after every progress message: the job's result code.
    virtual void importFromVCFTask(QXImportFromVCFTask& task, int32_t finishedWithRet) {
        (void)task, (void)finishedWithRet;
    }
};
