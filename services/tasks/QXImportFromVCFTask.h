// The front through which a screen imports a vCard file into a working set:
// it owns the background job, starts it, watches it once a second from the
// global queue and reports progress and the final result to its delegate on
// the main queue.
//
// Fronts are made by initWithImportFilePath and held by std::shared_ptr; a
// started front keeps itself alive until its final message has been
// delivered. The delegate is held weakly: once the screen behind it is gone,
// the front's messages are dropped. A front serves one job: a second start
// is refused with EBUSY.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "formats/tasks/QXCImportFromVCFTask.h"
#include "services/model/QXError.h"
#include "services/model/QXSourceContainer.h"
#include "services/tasks/QXImportFromVCFDelegate.h"

class QXImportFromVCFTask : public std::enable_shared_from_this<QXImportFromVCFTask> {
  public:
    // Makes the job for the file and removes the work root with everything in
    // it (the job makes it again); a missing root is no failure.
    static std::shared_ptr<QXImportFromVCFTask> initWithImportFilePath(
        const std::string& filePath, const std::string& workRootPath);
    ~QXImportFromVCFTask();
    QXImportFromVCFTask(const QXImportFromVCFTask&) = delete;
    QXImportFromVCFTask& operator=(const QXImportFromVCFTask&) = delete;

    // Starts the job on the container's working set and, when it started,
    // the watch. 0; EBUSY for a second start; EINVAL without a container;
    // else the thread-creation error (nothing is posted then).
    int importToContainer(const std::shared_ptr<QXSourceContainer>& container);
    // Requests the stop and waits, on the calling thread, for the job's
    // thread to end. Always 0.
    int stop();
    bool isStopped() const;
    int waitTillFinish();
    bool getRunning();
    // A new error object over a copy of the job's error record; nothing
    // while the job runs or when it recorded none.
    std::optional<QXError> error() const;

    std::shared_ptr<QXImportFromVCFDelegate> delegate() const;
    void setDelegate(std::weak_ptr<QXImportFromVCFDelegate> delegate);

  private:
    struct Key {};

  public:
    QXImportFromVCFTask(Key, const std::string& filePath, const std::string& workRootPath);

  private:
    void deliverProgress();
    void deliverFinished(int32_t ret);

    std::unique_ptr<QXCImportFromVCFTask> importTask;
    mutable std::mutex delegateMutex;
    std::weak_ptr<QXImportFromVCFDelegate> delegate_;
    std::atomic<bool> started{false};
};
