// The watch every task front keeps over its started job: from the global
// queue it tests the job's running flag, waits a second (cut short when the
// job ends), posts a progress step to the main queue and tests again; once the
// job has ended it waits for its thread and posts the final step with the
// result. Every step posted holds
// the front (so it outlives its job's messages) and the working set the job
// uses (so a screen that lets go of it early cannot pull it from under the
// job's thread); the working set is released as soon as the job has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/QXCSourceContainer.h"
#include "formats/tasks/QXCTask.h"

void qx_poll_task(std::shared_ptr<void> front, QXCTask* task,
                  std::shared_ptr<QXCSourceContainer> container, std::function<void()> progress,
                  std::function<void(int32_t)> finished);

// Removes a work folder with everything in it (also entries whose names begin
// with "."), as the import fronts do before their job (and the spreadsheet
// import's job with what a refused or stopped unpacking wrote); a missing
// folder is no failure. The empty path and the file system's root are never removed. The
// folder is gone from its path when the call returns: it is renamed aside
// ("<name>.left-<process>-w<n>" beside it) and removed on the global queue.
void qx_remove_work_root(const std::string& path);
// Tests: called on the global queue before a folder set aside is removed.
void qx_set_removal_gate_for_testing(std::function<void()> gate);
