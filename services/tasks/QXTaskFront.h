// What every task front shares: it owns its background job, holds its
// delegate weakly (once the screen behind it is gone the front's messages are
// dropped), refuses a second start with EBUSY, and, once started, is watched
// once a second from the global queue (qx_poll_task), which posts progress
// and the final result to the delegate on the main queue.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "services/model/QXError.h"
#include "services/model/QXSourceContainer.h"
#include "services/model/QXText.h"
#include "services/tasks/QXTaskPolling.h"

template <typename CoreTask, typename Delegate>
class QXTaskFront {
  public:
    QXTaskFront(const QXTaskFront&) = delete;
    QXTaskFront& operator=(const QXTaskFront&) = delete;

    // Requests the stop and waits, on the calling thread, for the job's
    // thread to end. Always 0.
    int stop() { return task->stop(); }
    bool isStopped() const { return task->isStopped(); }
    int waitTillFinish() { return task->waitTillFinish(); }
    bool getRunning() { return task->getRunning(); }

    std::shared_ptr<Delegate> delegate() const {
        std::lock_guard<std::mutex> lock(delegateMutex);
        return delegate_.lock();
    }
    void setDelegate(std::weak_ptr<Delegate> delegate) {
        std::lock_guard<std::mutex> lock(delegateMutex);
        delegate_ = std::move(delegate);
    }

  protected:
    explicit QXTaskFront(std::unique_ptr<CoreTask> job) : task(std::move(job)) {}
    ~QXTaskFront() = default;

    // Starts the job on the container's core working set with `start` and,
    // when it started, the watch; `progress(delegate, total, progress)` and
    // `finished(delegate, result)` deliver to a delegate that is still there.
    // 0; EBUSY for a second start; EINVAL without a container; else the
    // job's start error (nothing is posted then). `self` keeps the front
    // alive until its final message.
    template <typename Start, typename Progress, typename Finished>
    int startJob(std::shared_ptr<void> self, const std::shared_ptr<QXSourceContainer>& container,
                 Start start, Progress progress, Finished finished) {
        if (!container) return EINVAL;
        if (started.exchange(true)) return EBUSY;
        std::shared_ptr<QXCSourceContainer> core = container->getPtrQXCSourceContainer();
        int ret = start(*task, core.get());
        if (ret != 0) {
            started = false;
            return ret;
        }
        qx_poll_task(
            std::move(self), task.get(), std::move(core),
            [this, progress] {
                if (std::shared_ptr<Delegate> target = delegate())
                    progress(*target, task->getTotal(), task->getProgress());
            },
            [this, finished](int32_t result) {
                if (std::shared_ptr<Delegate> target = delegate()) finished(*target, result);
            });
        return 0;
    }

    // A new error object over a copy of the job's error record; nothing
    // while the job runs (it writes its record before it clears its running
    // flag) or when it recorded none.
    std::optional<QXError> jobError() const {
        if (task->getRunning()) return std::nullopt;
        const QXCError* record = task->getError();
        if (!record) return std::nullopt;
        return QXError(std::make_shared<QXCError>(*record));
    }

    // The written file after a successful export; the empty text while the
    // job runs and after a failure.
    std::string jobExportedFilePath() const {
        if (task->getRunning()) return std::string();
        return qx_text(task->exportedFilePath());
    }

    std::unique_ptr<CoreTask> task;

  private:
    mutable std::mutex delegateMutex;
    std::weak_ptr<Delegate> delegate_;
    std::atomic<bool> started{false};
};
