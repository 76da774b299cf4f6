// The one clock of the process. Every delay, timer and poll reads it: the main
// queue's delayed posts and timers, the task fronts' progress poll, and what
// the screens time (toasts, hand-over delays, the Wi-Fi check, the review rule's
// dates). The application runs on the system clock; a test installs a
// ManualClock and advances it, so nothing waits in real time.
//
// Thread safety: every member may be called from any thread. The clock that
// setCurrent() installs must outlive every use of it, including threads that
// still sleep on it (tests install one for the whole test, or for the whole
// test program, and restore the system clock with setCurrent(nullptr)).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class Clock {
  public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    // Monotonic time, for delays and timers.
    virtual time_point now() const = 0;
    // Calendar time in seconds since 1970-01-01 UTC, for dates that are kept
    // (the review rule's "10 days since").
    virtual int64_t wallSeconds() const = 0;
    // Blocks the calling thread until the duration has passed on this clock.
    virtual void sleepFor(duration d) = 0;
    // Waits on the condition variable (whose mutex the lock holds) until it is
    // notified or until `deadline` on this clock has come; false when the
    // deadline had come. Wakes may be spurious: the caller checks its state
    // again either way. A manual clock also wakes the waiter when it advances,
    // and never loses that wake-up (it notifies under the waiter's mutex).
    virtual bool waitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                           time_point deadline) = 0;

    // The process's clock: the system clock unless a test installed another.
    static Clock& current();
    // Installs a clock (nullptr: the system clock again).
    static void setCurrent(Clock* clock);

    // `from + d`, held at time_point::max() instead of overflowing (a delay
    // past the clock's range means "never").
    static time_point later(time_point from, duration d);
};

// The real clock: steady_clock and the system calendar time.
class SystemClock final : public Clock {
  public:
    time_point now() const override;
    int64_t wallSeconds() const override;
    void sleepFor(duration d) override;
    bool waitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                   time_point deadline) override;
};

// A clock that stands still until a test advances it. Threads sleeping on it
// wake when enough time has been added; waiters on condition variables are
// woken on every advance so they can compare their deadline again.
//
// The clock must outlive every thread that sleeps or waits on it.
class ManualClock final : public Clock {
  public:
    // Starts at an arbitrary fixed point and at the given calendar time.
    explicit ManualClock(int64_t wallSeconds = 1767225600);  // 2026-01-01 00:00 UTC
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    time_point now() const override;
    int64_t wallSeconds() const override;
    void sleepFor(duration d) override;
    bool waitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                   time_point deadline) override;

    // Moves both times forward (a negative duration is ignored) and wakes
    // every thread that sleeps or waits on this clock, then calls the advance
    // handler and the advance observers (below).
    // Must not be called while holding the mutex of a thread's waitUntil.
    void advance(duration d);
    void advanceSeconds(double seconds);
    // Sets the calendar time alone (the monotonic time does not move).
    void setWallSeconds(int64_t seconds);
    // Called (outside the clock's lock) after every advance. Empty removes it.
    void setAdvanceHandler(std::function<void()> handler);

    // Threads that sleep or wait on this clock for a time that has not come
    // yet. A thread whose time has come, or (in waitUntil) that an advance
    // has woken to look at its state again, counts no longer, even before it
    // runs; it counts again when it goes back to sleep.
    size_t sleepers() const;
    // Tests: blocks, at most `realLimit` of real time, until at least `count`
    // threads sleep on this clock for a time that has not come; gives whether
    // they do. Lets a test advance exactly when a poll has gone to sleep.
    bool waitForSleepers(size_t count, std::chrono::milliseconds realLimit);

    // Called after every advance of any manual clock, outside its locks, with
    // the observers' own lock held: an observer must not add or remove
    // observers, nor advance a clock. The main queue uses this to wake its
    // host loop so that timers that fell due run. Gives an id for removal.
    using ObserverId = uint64_t;
    static ObserverId addAdvanceObserver(std::function<void()> observer);
    // Once this returns, the observer is no longer running nor called.
    static void removeAdvanceObserver(ObserverId id);

  private:
    // A thread waiting in waitUntil: its condition variable and mutex, and
    // how many advances are notifying it right now (it stays registered
    // until none is, so an advance never touches a waiter that has left).
    struct Waiter {
        std::condition_variable* changed;
        std::mutex* mutex;
        time_point deadline;
        int pins = 0;
        bool woken = false;  // an advance has notified it: it sleeps no more
    };

    size_t sleepersLocked() const;
    void removeWaiterLocked(Waiter* waiter);

    mutable std::mutex mutex_;
    std::condition_variable advanced_;  // sleepFor sleepers, and waiters leaving
    std::condition_variable sleeping_;  // a thread began to sleep (waitForSleepers)
    time_point now_;
    int64_t wallBase_;        // calendar seconds at the last setWallSeconds
    duration wallAdvanced_{};  // advanced since then
    std::vector<time_point> sleepingUntil_;  // one entry per thread in sleepFor
    std::vector<Waiter*> waiters_;            // threads in waitUntil
    std::function<void()> onAdvance_;
};
