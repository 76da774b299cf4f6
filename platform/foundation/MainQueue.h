// The main queue: a serial queue of tasks run one after another by the thread
// that drives it, with timers. Any thread may post to it; tasks run only inside
// one of the run operations below, on the thread that calls them.
//
// In tests a plain loop drives it (runUntilIdle, runFor, runUntil). In the
// application Qt's event loop drives it: the UI layer installs a wake-up
// handler, which is called (on the posting thread) whenever a task is posted or
// a timer is added; the handler schedules a call of runDue() on the Qt main
// thread (a queued invocation), and after each runDue() the UI layer arms a
// single-shot Qt timer for timeUntilNextTimer(), whose expiry calls runDue()
// again.
//
// Time is the process's Clock (platform/foundation/Clock.h): due times are
// taken from Clock::current() when a timer is added, and the run operations
// wait on it. When a test advances a ManualClock, waiting run operations
// wake, and a queue with timers calls its wake-up handler so that a host
// loop runs the timers that fell due and arms its timer again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/foundation/Clock.h"

class MainQueue {
  public:
    using Task = std::function<void()>;
    // The clock's types (its now() is Clock::current().now()).
    using Clock = ::Clock;
    using TimerId = uint64_t;

    // The main queue of the process, made on first use and never destroyed.
    static MainQueue& main();

    // An independent queue (tests).
    MainQueue();
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Queues a task behind every task already queued. Tasks posted from one
    // thread run in the order they were posted.
    void post(Task task);

    // Queues a task once the delay has passed; timers that fall due at the same
    // time run in the order they were added. Gives an id for cancel().
    TimerId postAfter(Clock::duration delay, Task task);
    TimerId postAfterSeconds(double seconds, Task task);
    // Drops a timer that has not run yet. True when one was dropped.
    bool cancel(TimerId id);

    // Runs the tasks queued when it is called and the timers that are due,
    // without waiting; gives the number run. The step a host event loop calls.
    size_t runDue();
    // Runs tasks and due timers until none is ready (a task posted meanwhile
    // runs too); does not wait for later timers.
    size_t runUntilIdle();
    // Runs tasks and timers, waiting for them, until the time has passed.
    size_t runFor(Clock::duration duration);
    // Runs tasks and timers, waiting for them, until done() gives true (checked
    // after every step) or the timeout passes; gives the last value of done().
    bool runUntil(const std::function<bool()>& done, Clock::duration timeout);

    // True on a thread that is running a task of this queue.
    bool isCurrent() const;
    // How long until the next timer falls due (zero when one is due or a task
    // is queued); nothing when nothing waits.
    std::optional<Clock::duration> timeUntilNextTimer() const;
    // Tasks queued and timers waiting.
    size_t pendingCount() const;

    // Installs the host loop's wake-up call (may be empty to remove it). It runs
    // on the posting thread, outside the queue's lock, and must only schedule work.
    void setWakeUpHandler(std::function<void()> handler);

  private:
    void moveDueTimersLocked(Clock::time_point now);
    bool runOne();
    void wake();
    void waitForWork(Clock::time_point deadline);
    static Clock::time_point now();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Task> ready_;
    // Ordered by due time, then by the order of adding.
    std::map<std::pair<Clock::time_point, TimerId>, Task> timers_;
    std::map<TimerId, Clock::time_point> timerDue_;
    TimerId nextTimerId_ = 1;
    std::function<void()> wakeUp_;
    ManualClock::ObserverId advanceObserver_ = 0;
};
