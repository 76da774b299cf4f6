#include "platform/foundation/Clock.h"

#include <atomic>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

namespace {

SystemClock& systemClock() {
    static SystemClock* clock = new SystemClock();  // never destroyed: threads may read it at exit
    return *clock;
}

std::atomic<Clock*> gCurrent{nullptr};

// Condition variables waiting on some manual clock, so an advance can wake
// them. A waiter registers while it waits and leaves before it returns.
struct WaiterList {
    std::mutex mutex;
    std::vector<std::condition_variable*> waiters;
};
WaiterList& waiterList() {
    static WaiterList* list = new WaiterList();
    return *list;
}

}  // namespace

Clock& Clock::current() {
    Clock* clock = gCurrent.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void Clock::setCurrent(Clock* clock) { gCurrent.store(clock, std::memory_order_release); }

Clock::time_point SystemClock::now() const { return std::chrono::steady_clock::now(); }

int64_t SystemClock::wallSeconds() const { return static_cast<int64_t>(std::time(nullptr)); }

void SystemClock::sleepFor(duration d) {
    if (d > duration::zero()) std::this_thread::sleep_for(d);
}

bool SystemClock::waitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                            time_point deadline) {
    return changed.wait_until(lock, deadline) == std::cv_status::no_timeout;
}

ManualClock::ManualClock(int64_t wallSeconds) : now_(std::chrono::hours(24)), wall_(wallSeconds) {}

Clock::time_point ManualClock::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

int64_t ManualClock::wallSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wall_;
}

void ManualClock::sleepFor(duration d) {
    std::unique_lock<std::mutex> lock(mutex_);
    const time_point until = now_ + d;
    advanced_.wait(lock, [&] { return now_ >= until; });
}

bool ManualClock::waitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                            time_point deadline) {
    WaiterList& list = waiterList();
    {
        std::lock_guard<std::mutex> guard(list.mutex);
        list.waiters.push_back(&changed);
    }
    if (now() < deadline) {
        // Woken by the waiter's own notifications or by an advance; the caller
        // re-checks its state either way. An advance notifies without the
        // caller's mutex, so its wake-up can slip in just before this wait:
        // the short real bound makes such a miss cost milliseconds, not a hang.
        changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    {
        std::lock_guard<std::mutex> guard(list.mutex);
        for (auto it = list.waiters.begin(); it != list.waiters.end(); ++it) {
            if (*it == &changed) {
                list.waiters.erase(it);
                break;
            }
        }
    }
    return now() < deadline;
}

void ManualClock::advance(duration d) {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (d > duration::zero()) {
            now_ += d;
            wall_ += std::chrono::duration_cast<std::chrono::seconds>(d).count();
        }
        ++generation_;
        handler = onAdvance_;
    }
    advanced_.notify_all();
    {
        WaiterList& list = waiterList();
        std::lock_guard<std::mutex> guard(list.mutex);
        for (std::condition_variable* waiter : list.waiters) waiter->notify_all();
    }
    if (handler) handler();
}

void ManualClock::advanceSeconds(double seconds) {
    if (!(seconds > 0.0)) return;
    advance(std::chrono::duration_cast<duration>(std::chrono::duration<double>(seconds)));
}

void ManualClock::setWallSeconds(int64_t seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    wall_ = seconds;
}

void ManualClock::setAdvanceHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    onAdvance_ = std::move(handler);
}
