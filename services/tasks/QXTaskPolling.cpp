#include "services/tasks/QXTaskPolling.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"

void qx_poll_task(std::shared_ptr<void> front, QXCTask* task,
                  std::shared_ptr<QXCSourceContainer> container, std::function<void()> progress,
                  std::function<void(int32_t)> finished) {
    GlobalQueue::shared().dispatchAsync(
        [front = std::move(front), task, container = std::move(container),
         progress = std::move(progress), finished = std::move(finished)]() mutable {
            while (task->getRunning()) {
                sleep_for_seconds(1.0);
                MainQueue::main().post([front, progress] { progress(); });
            }
            int32_t ret = task->waitTillFinish();
            // The job's thread has ended: nothing touches the working set any more.
            container.reset();
            MainQueue::main().post([front, finished, ret] { finished(ret); });
        });
}

void qx_remove_work_root(const std::string& path) {
    if (path.empty()) return;
    std::error_code error;
    std::filesystem::path root = std::filesystem::weakly_canonical(path, error);
    if (error || root == root.root_path()) return;
    std::filesystem::remove_all(path, error);
}
