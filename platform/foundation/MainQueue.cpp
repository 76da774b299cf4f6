/*
 * Runs posted tasks and timers on the thread that calls the run methods. timers_ is ordered by due
 * time and id, and timerDue_ finds a timer's due time from its id for cancel; both change together
 * under mutex_. runDue moves due timers behind the tasks in ready_, and runOne takes tasks out and
 * runs them with the lock released. New work is announced twice: through changed_ to a thread in
 * waitForWork, and through the wake-up handler to a host loop.
 */
#include "platform/foundation/MainQueue.h"

#include <exception>
#include <string>

#include "platform/foundation/GlobalQueue.h"
#include "platform/native/util_native.h"

namespace {

// The queue whose task the calling thread is running (queues may nest).
thread_local const MainQueue* tlRunning = nullptr;

}  // namespace

MainQueue& MainQueue::main() {
    // Never destroyed: background threads may still post while the process exits.
    static MainQueue* instance = new MainQueue();
    return *instance;
}

MainQueue::MainQueue() {
    // A test's clock that advances wakes the host loop when timers wait, so
    // that those that fell due run.
    advanceObserver_ = ManualClock::addAdvanceObserver([this] {
        bool timers;
        {
            // The lock must end before wake(), which takes mutex_ itself.
            std::lock_guard<std::mutex> lock(mutex_);
            timers = !timers_.empty();
        }
        if (timers) wake();
    });
}

MainQueue::~MainQueue() {
    // The observer captures this, so it is removed before anything else is torn down.
    ManualClock::removeAdvanceObserver(advanceObserver_);
    std::deque<Task> ready;
    std::map<std::pair<Clock::time_point, TimerId>, Task> timers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready.swap(ready_);
        timers.swap(timers_);
        timerDue_.clear();
    }
    // The tasks are destroyed here, outside the lock.
}

void MainQueue::post(Task task) {
    if (!task) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back(std::move(task));
    }
    changed_.notify_all();
    wake();
}

MainQueue::TimerId MainQueue::postAfter(Clock::duration delay, Task task) {
    if (!task) return 0;
    // A negative delay is treated as due at once.
    if (delay < Clock::duration::zero()) delay = Clock::duration::zero();
    TimerId id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ids rise, and as the second part of the timer's key they make timers with the same due
        // time run in the order they were added.
        id = nextTimerId_++;
        // A delay past the clock's range means "never": the timer waits at the end of time.
        Clock::time_point due = Clock::later(now(), delay);
        timers_.emplace(std::make_pair(due, id), std::move(task));
        timerDue_.emplace(id, due);
    }
    changed_.notify_all();
    wake();
    return id;
}

MainQueue::TimerId MainQueue::postAfterSeconds(double seconds, Task task) {
    if (!(seconds > 0.0)) seconds = 0.0;  // also NaN
    // Also catches infinity. 1.0e9 seconds is 1.0e18 nanoseconds, which still fits a signed 64-bit
    // count (about 9.2e18), so the conversion cannot overflow at that resolution.
    if (seconds > 1.0e9) seconds = 1.0e9;
    auto delay =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    return postAfter(delay, std::move(task));
}

bool MainQueue::cancel(TimerId id) {
    // Declared outside the locked block so that the cancelled task, with whatever it captured, is
    // destroyed after the lock is released.
    Task dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = timerDue_.find(id);
        // A timer that has moved to ready_ has lost its entry here, so it can no longer be
        // cancelled and the answer is false.
        if (found == timerDue_.end()) return false;
        auto timer = timers_.find(std::make_pair(found->second, id));
        if (timer != timers_.end()) {
            dropped = std::move(timer->second);
            timers_.erase(timer);
        }
        timerDue_.erase(found);
    }
    // A waiting thread may be sleeping towards the cancelled timer; this lets it work out its wait
    // again.
    changed_.notify_all();
    return true;
}

void MainQueue::moveDueTimersLocked(Clock::time_point now) {
    // With now at 100 and timers due at 90, 100 and 120, the first two move in that order and the
    // third stays.
    while (!timers_.empty() && timers_.begin()->first.first <= now) {
        auto first = timers_.begin();
        timerDue_.erase(first->first.second);
        ready_.push_back(std::move(first->second));
        timers_.erase(first);
    }
}

bool MainQueue::runOne() {
    Task task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ready_.empty()) return false;
        // The task is moved out and the lock released before it runs, so it may itself post,
        // cancel or run the queue.
        task = std::move(ready_.front());
        ready_.pop_front();
    }
    // Restored afterwards, so that a task which runs another queue sees its own queue as current
    // again.
    const MainQueue* outer = tlRunning;
    tlRunning = this;
    run_queue_task(task, "MainQueue");
    tlRunning = outer;
    return true;
}

size_t MainQueue::runDue() {
    size_t count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        moveDueTimersLocked(now());
        // The count is fixed before running: tasks posted by these tasks wait for the next call,
        // so a task that reposts itself cannot hold runDue forever.
        count = ready_.size();
    }
    size_t run = 0;
    while (run < count && runOne()) ++run;
    return run;
}

size_t MainQueue::runUntilIdle() {
    size_t total = 0;
    // Stops at the first pass that runs nothing. Timers not yet due are not waited for, but a task
    // that keeps reposting itself keeps this loop going.
    for (size_t step = runDue(); step > 0; step = runDue()) total += step;
    return total;
}

Clock::time_point MainQueue::now() {
    return Clock::current().now();
}

void MainQueue::waitForWork(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    Clock& clock = Clock::current();
    Clock::time_point now = clock.now();
    // Checked under the lock, so a post made since the caller's last runDue is noticed instead of
    // slept through.
    if (!ready_.empty() || now >= deadline) return;
    Clock::time_point until = deadline;
    if (!timers_.empty()) {
        Clock::time_point due = timers_.begin()->first.first;
        if (due <= now) return;
        if (due < until) until = due;
    }
    // One wait: woken by a post, a new or cancelled timer, an advance of a
    // manual clock or the time; the caller runs what is due and looks again.
    clock.waitUntil(changed_, lock, until);
}

size_t MainQueue::runFor(Clock::duration duration) {
    Clock::time_point deadline = Clock::later(now(), duration);
    size_t total = 0;
    for (;;) {
        size_t step = runDue();
        total += step;
        // Tested after a pass, so even a zero duration runs what is due once.
        if (now() >= deadline) return total;
        if (step == 0) waitForWork(deadline);
    }
}

bool MainQueue::runUntil(const std::function<bool()>& done, Clock::duration timeout) {
    Clock::time_point deadline = Clock::later(now(), timeout);
    for (;;) {
        // The condition is tested before the time, so one that comes true just at the deadline
        // still counts. With a zero timeout no task is run.
        if (done()) return true;
        if (now() >= deadline) return false;
        if (runDue() == 0) waitForWork(deadline);
    }
}

bool MainQueue::isCurrent() const {
    // Only the innermost running queue matches; while a task of this queue runs another queue's
    // task, this is false.
    return tlRunning == this;
}

std::optional<MainQueue::Clock::duration> MainQueue::timeUntilNextTimer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero means work is waiting or overdue, and no value means there is nothing to wait for.
    if (!ready_.empty()) return Clock::duration::zero();
    if (timers_.empty()) return std::nullopt;
    Clock::duration left = timers_.begin()->first.first - now();
    return left > Clock::duration::zero() ? left : Clock::duration::zero();
}

size_t MainQueue::pendingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Includes timers not yet due but not the task being run, which has already left ready_.
    return ready_.size() + timers_.size();
}

void MainQueue::setWakeUpHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeUp_ = std::move(handler);
}

void MainQueue::wake() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The handler is copied so that it runs without the lock and may call back into the queue.
        handler = wakeUp_;
    }
    if (handler) handler();
}
