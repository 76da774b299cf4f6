#include "platform/foundation/Clock.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <map>
#include <thread>
#include <utility>

namespace {

SystemClock& systemClock() {
    static SystemClock* clock = new SystemClock();  // never destroyed: threads may read it at exit
    return *clock;
}

std::atomic<Clock*> gCurrent{nullptr};

// Who hears of every advance of a manual clock (the main queues).
struct AdvanceObservers {
    std::mutex mutex;  // held while they are called, so removal waits for a call under way
    std::map<ManualClock::ObserverId, std::function<void()>> observers;
    ManualClock::ObserverId next = 1;
};
AdvanceObservers& advanceObservers() {
    static AdvanceObservers* observers = new AdvanceObservers();  // never destroyed
    return *observers;
}

}  // namespace

Clock& Clock::current() {
    Clock* clock = gCurrent.load(std::memory_order_acquire);
    return clock ? *clock : systemClock();
}

void Clock::setCurrent(Clock* clock) { gCurrent.store(clock, std::memory_order_release); }

Clock::time_point Clock::later(time_point from, duration d) {
    if (d > duration::zero() && from > time_point::max() - d) return time_point::max();
    return from + d;
}

// ---------------------------------------------------------------------------
// SystemClock

Clock::time_point SystemClock::now() const { return std::chrono::steady_clock::now(); }

int64_t SystemClock::wallSeconds() const { return static_cast<int64_t>(std::time(nullptr)); }

void SystemClock::sleepFor(duration d) {
    if (d > duration::zero()) std::this_thread::sleep_for(d);
}

bool SystemClock::waitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                            time_point deadline) {
    if (deadline == time_point::max()) {
        changed.wait(lock);  // no deadline to convert (and overflow)
        return true;
    }
    return changed.wait_until(lock, deadline) == std::cv_status::no_timeout;
}

// ---------------------------------------------------------------------------
// ManualClock
//
// Lock order: a waiter's own mutex, then the clock's mutex. advance() never
// holds the clock's mutex while it takes a waiter's mutex; it takes each
// waiter's mutex before notifying it, so the wake-up cannot fall between the
// waiter's last look at its state and its wait. A waiter that leaves while an
// advance is about to notify it (pinned) lets go of its mutex and waits for
// that advance to finish with it, so no advance touches a waiter that has gone.

ManualClock::ManualClock(int64_t wallSeconds) : now_(std::chrono::hours(24)), wallBase_(wallSeconds) {}

Clock::time_point ManualClock::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

int64_t ManualClock::wallSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wallBase_ + std::chrono::duration_cast<std::chrono::seconds>(wallAdvanced_).count();
}

size_t ManualClock::sleepersLocked() const {
    size_t count = 0;
    for (time_point until : sleepingUntil_)
        if (until > now_) ++count;
    for (const Waiter* waiter : waiters_)
        if (!waiter->woken && waiter->deadline > now_) ++count;
    return count;
}

size_t ManualClock::sleepers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleepersLocked();
}

bool ManualClock::waitForSleepers(size_t count, std::chrono::milliseconds realLimit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return sleeping_.wait_for(lock, realLimit, [&] { return sleepersLocked() >= count; });
}

void ManualClock::sleepFor(duration d) {
    std::unique_lock<std::mutex> lock(mutex_);
    const time_point until = later(now_, d);
    if (until <= now_) return;
    sleepingUntil_.push_back(until);
    sleeping_.notify_all();
    advanced_.wait(lock, [&] { return now_ >= until; });
    sleepingUntil_.erase(std::find(sleepingUntil_.begin(), sleepingUntil_.end(), until));
}

void ManualClock::removeWaiterLocked(Waiter* waiter) {
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
}

bool ManualClock::waitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                            time_point deadline) {
    Waiter self{&changed, lock.mutex(), deadline};
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (now_ >= deadline) return false;
        waiters_.push_back(&self);
    }
    sleeping_.notify_all();
    // Woken by the caller's own notifications or by an advance (which takes
    // the caller's mutex first, so it comes after this wait has begun).
    changed.wait(lock);
    std::unique_lock<std::mutex> guard(mutex_);
    if (self.pins > 0) {
        lock.unlock();
        advanced_.wait(guard, [&] { return self.pins == 0; });
        removeWaiterLocked(&self);
        const bool early = now_ < deadline;
        guard.unlock();
        lock.lock();
        return early;
    }
    removeWaiterLocked(&self);
    return now_ < deadline;
}

void ManualClock::advance(duration d) {
    std::vector<Waiter*> pinned;
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (d > duration::zero()) {
            now_ = later(now_, d);
            wallAdvanced_ =
                wallAdvanced_ > duration::max() - d ? duration::max() : wallAdvanced_ + d;
        }
        pinned = waiters_;
        for (Waiter* waiter : pinned) {
            ++waiter->pins;
            waiter->woken = true;
        }
        handler = onAdvance_;
    }
    advanced_.notify_all();
    for (Waiter* waiter : pinned) {
        { std::lock_guard<std::mutex> theirs(*waiter->mutex); }
        waiter->changed->notify_all();
    }
    if (!pinned.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (Waiter* waiter : pinned) --waiter->pins;
        }
        advanced_.notify_all();
    }
    if (handler) handler();
    AdvanceObservers& observers = advanceObservers();
    std::lock_guard<std::mutex> lock(observers.mutex);
    for (auto& entry : observers.observers) entry.second();
}

void ManualClock::advanceSeconds(double seconds) {
    if (!(seconds > 0.0)) return;
    if (seconds > 1.0e9) seconds = 1.0e9;
    advance(std::chrono::duration_cast<duration>(std::chrono::duration<double>(seconds)));
}

void ManualClock::setWallSeconds(int64_t seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    wallBase_ = seconds;
    wallAdvanced_ = duration::zero();
}

void ManualClock::setAdvanceHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    onAdvance_ = std::move(handler);
}

ManualClock::ObserverId ManualClock::addAdvanceObserver(std::function<void()> observer) {
    AdvanceObservers& observers = advanceObservers();
    std::lock_guard<std::mutex> lock(observers.mutex);
    ObserverId id = observers.next++;
    if (observer) observers.observers.emplace(id, std::move(observer));
    return id;
}

void ManualClock::removeAdvanceObserver(ObserverId id) {
    AdvanceObservers& observers = advanceObservers();
    std::lock_guard<std::mutex> lock(observers.mutex);
    observers.observers.erase(id);
}
