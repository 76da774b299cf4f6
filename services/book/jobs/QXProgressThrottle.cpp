/*
 * Picks under the lock which reports pass, then posts them and runs the test hook with no lock
 * held.
 */
#include "services/book/jobs/QXProgressThrottle.h"

#include <chrono>
#include <utility>

#include "platform/foundation/MainQueue.h"

namespace {
std::mutex hookLock;
std::function<void(const QXProgressThrottle::Progress&)> postedHook;
}  // namespace

QXProgressThrottle::QXProgressThrottle(MainQueue& main, Shown shown) : main_(main), shown_(std::move(shown)) {}

void QXProgressThrottle::setPostedHookForTesting(std::function<void(const Progress& progress)> hook) {
    std::lock_guard<std::mutex> guard(hookLock);
    postedHook = std::move(hook);
}

void QXProgressThrottle::report(const Progress& progress) {
    if (!shown_) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const Clock::time_point now = Clock::current().now();
        const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kIntervalSeconds));
        // Reports of one step at 0, 0.1 and 0.25 s: the second is dropped for good, the third
        // passes.
        if (posted_ && progress.step == lastStep_ && now - lastPosted_ < interval) return;
        posted_ = true;
        lastStep_ = progress.step;
        lastPosted_ = now;
    }
    // The block holds its own copies, so it can run after this object is gone.
    main_.post([shown = shown_, progress] { shown(progress); });
    std::function<void(const Progress&)> hook;
    {
        std::lock_guard<std::mutex> guard(hookLock);
        // Copied out so that a hook that blocks does not keep setPostedHookForTesting() waiting.
        hook = postedHook;
    }
    if (hook) hook(progress);
}
