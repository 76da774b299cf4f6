// The one clock of the process. Every delay, timer and poll reads it: the main
// queue's delayed posts and timers, the task fronts' progress poll, and what
// the screens time (toasts, hand-over delays, the Wi-Fi check, the review rule's
// dates). The application runs on the system clock; a test installs a
// ManualClock and advances it, so nothing waits in real time.
//
// Thread safety: every member may be called from any thread. The clock that
// setCurrent() installs must outlive every use of it (tests install one for the
// whole test and restore the system clock with setCurrent(nullptr) at the end).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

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
    // deadline had come. A manual clock also wakes the waiter when it advances.
    virtual bool waitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                           time_point deadline) = 0;

    // The process's clock: the system clock unless a test installed another.
    static Clock& current();
    // Installs a clock (nullptr: the system clock again).
    static void setCurrent(Clock* clock);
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
class ManualClock final : public Clock {
  public:
    // Starts at an arbitrary fixed point and at the given calendar time.
    explicit ManualClock(int64_t wallSeconds = 1767225600);  // 2026-01-01 00:00 UTC

    time_point now() const override;
    int64_t wallSeconds() const override;
    void sleepFor(duration d) override;
    bool waitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                   time_point deadline) override;

    // Moves both times forward (a negative duration is ignored) and wakes
    // every thread that sleeps or waits on this clock.
    void advance(duration d);
    void advanceSeconds(double seconds);
    // Sets the calendar time alone (the monotonic time does not move).
    void setWallSeconds(int64_t seconds);
    // Called (outside the clock's lock) after every advance; the main queue
    // uses it to wake its host loop. Empty removes it.
    void setAdvanceHandler(std::function<void()> handler);

  private:
    mutable std::mutex mutex_;
    std::condition_variable advanced_;
    time_point now_;
    int64_t wall_;
    uint64_t generation_ = 0;
    std::function<void()> onAdvance_;
};
