#include "services/tasks/QXTaskPolling.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/native/TestGate.h"

namespace {

// Set by the job's end observer, waited for by the poll.
struct JobEnd {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
};

TestGate removalGate;

}  // namespace

void qx_poll_task(std::shared_ptr<void> front, QXCTask* task,
                  std::shared_ptr<QXCSourceContainer> container, std::function<void()> progress,
                  std::function<void(int32_t)> finished) {
    GlobalQueue::shared().dispatchAsync(
        [front = std::move(front), task, container = std::move(container),
         progress = std::move(progress), finished = std::move(finished)]() mutable {
            // The job's end cuts the current second short, so the final step
            // follows the job at once instead of up to a second later. A job
            // that ends during a wait still gets that wait's progress step
            // (with its final counts) before the final step; a job that had
            // already ended when the watch first looked gets the final step
            // alone.
            auto end = std::make_shared<JobEnd>();
            task->setEndObserver([end] {
                {
                    std::lock_guard<std::mutex> lock(end->mutex);
                    end->ended = true;
                }
                end->changed.notify_all();
            });
            while (task->getRunning()) {
                Clock& clock = Clock::current();
                const Clock::time_point deadline = Clock::later(clock.now(), std::chrono::seconds(1));
                {
                    std::unique_lock<std::mutex> lock(end->mutex);
                    while (!end->ended && clock.now() < deadline) clock.waitUntil(end->changed, lock, deadline);
                }
                MainQueue::main().post([front, progress] { progress(); });
            }
            task->setEndObserver(nullptr);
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
    // The folder is set aside at once (one rename within its parent) and
    // removed on the global queue: an unpacked archive of many thousand
    // entries takes a long time to remove, which no screen may wait for.
    // The aside name is the one the application's start clears, should the
    // process end before the removal does.
    std::filesystem::path folder(path);
    if (!folder.has_filename()) folder = folder.parent_path();
    static std::atomic<uint64_t> asideCount{0};
    const std::filesystem::path aside =
        folder.parent_path() / (folder.filename().string() + ".left-" + std::to_string(::getpid()) + "-w" +
                                std::to_string(++asideCount));
    std::filesystem::rename(folder, aside, error);
    if (error) {
        if (!std::filesystem::exists(std::filesystem::symlink_status(folder, error))) return;
        std::filesystem::remove_all(folder, error);  // a folder that cannot be set aside goes here
        return;
    }
    std::function<void()> gate = removalGate.current();
    GlobalQueue::shared().dispatchAsync([aside, gate] {
        if (gate) gate();
        std::error_code ignored;
        std::filesystem::remove_all(aside, ignored);  // a link goes, never what it points at
    });
}

void qx_set_removal_gate_for_testing(std::function<void()> gate) {
    removalGate.set(std::move(gate));
}
