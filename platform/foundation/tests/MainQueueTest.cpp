/*
 * Checks the queue that runs tasks on the thread driving it, and the pool that runs them on
 * background threads. The main queue does nothing by itself: a test drives it with runDue(),
 * runUntilIdle(), runFor() or runUntil(), or stands in for a host loop that is told by a wake-up
 * handler. Timers are tested on a manual clock where their exact times matter. The pool's tasks
 * hand results back by posting to the main queue.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/MainQueue.h"

namespace {

using namespace std::chrono_literals;
using Clock = MainQueue::Clock;

TEST(MainQueueTest, RunsTasksInPostingOrder) {
    MainQueue queue;
    std::string order;
    bool inside = false;
    queue.post([&] {
        order += "1";
        inside = queue.isCurrent();
        queue.post([&] { order += "4"; });  // behind the tasks already queued
    });
    queue.post([&] { order += "2"; });
    queue.post([&] { order += "3"; });
    EXPECT_EQ(order, "");  // nothing runs until the queue is driven
    // The task posted from inside another is not part of this round: three of the four run, and
    // the last waits for the next call.
    EXPECT_EQ(queue.runDue(), 3u);
    EXPECT_EQ(order, "123");
    EXPECT_EQ(queue.runUntilIdle(), 1u);
    EXPECT_EQ(order, "1234");
    EXPECT_TRUE(inside);
    // False although this is the thread that drives the queue: it is true only while a task runs.
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.runUntilIdle(), 0u);
}

// The queue's time is a manual clock that the test advances.
class MainQueueOnManualClock : public testing::Test {
  protected:
    void SetUp() override { Clock::setCurrent(&clock); }
    // The clock is a member of the fixture and is destroyed after this, so it must not stay the
    // current one.
    void TearDown() override { Clock::setCurrent(nullptr); }
    ManualClock clock;
};

TEST_F(MainQueueOnManualClock, DelayedTasksRunWhenDueInDueOrder) {
    MainQueue queue;
    std::string order;
    const Clock::time_point start = clock.now();
    Clock::time_point lateRan{};
    queue.postAfter(300ms, [&] {
        order += "L";
        lateRan = clock.now();
    });
    queue.postAfter(150ms, [&] { order += "E"; });
    queue.postAfter(150ms, [&] { order += "F"; });  // same due time: in the order added
    MainQueue::TimerId dropped = queue.postAfter(160ms, [&] { order += "X"; });
    queue.postAfter(0ms, [&] { order += "a"; });
    queue.postAfter(-5ms, [&] { order += "b"; });  // a negative delay is no delay
    queue.post([&] { order += "p"; });

    // The second call finds nothing under this id any more and says so.
    EXPECT_TRUE(queue.cancel(dropped));
    EXPECT_FALSE(queue.cancel(dropped));
    queue.runUntilIdle();  // does not wait for later timers
    // The plain task comes first although it was posted last. Then "a" and "b" run in the order
    // added: -5 ms counts as 0 and does not move "b" ahead.
    EXPECT_EQ(order, "pab");
    // E, F and L; the cancelled timer no longer counts.
    EXPECT_EQ(queue.pendingCount(), 3u);
    EXPECT_EQ(queue.timeUntilNextTimer(), std::optional<Clock::duration>(150ms));

    clock.advance(149ms);
    EXPECT_EQ(queue.runUntilIdle(), 0u);
    EXPECT_EQ(queue.timeUntilNextTimer(), std::optional<Clock::duration>(1ms));
    clock.advance(1ms);
    EXPECT_EQ(queue.runUntilIdle(), 2u);
    EXPECT_EQ(order, "pabEF");
    clock.advance(1h);
    EXPECT_EQ(queue.runUntilIdle(), 1u);
    EXPECT_EQ(order, "pabEFL");
    // L was due at 300 ms, but the clock jumped from 150 ms past it by an hour. A late timer runs
    // once and sees the time as it is.
    EXPECT_EQ(lateRan - start, 150ms + 1h);
    EXPECT_FALSE(queue.timeUntilNextTimer().has_value());
}

TEST_F(MainQueueOnManualClock, RunForAndRunUntilWaitOnTheClock) {
    // The queue runs on this thread and waits on the clock; another thread
    // advances the clock each time the queue has gone to sleep on it.
    MainQueue queue;
    // A plain int is enough, as the timers run on this thread; done and step are shared with the
    // advancer and are atomic.
    int ran = 0;
    queue.postAfterSeconds(0.01, [&] { ++ran; });
    queue.postAfterSeconds(3600, [&] { ++ran; });
    const Clock::time_point start = clock.now();
    std::atomic<bool> done{false};
    std::atomic<Clock::duration> step{20ms};
    std::thread advancer([&] {
        while (!done) {
            // The limit matters at the end: with nobody asleep the wait must return so that the
            // loop sees done.
            if (clock.waitForSleepers(1, 10ms)) clock.advance(step.load());
        }
    });
    // The timer of 10 ms runs after the first step of 20 ms, and three steps make up the 60 ms.
    // The hour-long timer stays.
    EXPECT_EQ(queue.runFor(60ms), 1u);
    EXPECT_GE(clock.now() - start, 60ms);
    EXPECT_LT(clock.now() - start, 60ms + 20ms) << "returns once its time has passed";
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(queue.runUntil([] { return false; }, 50ms));
    // At 20 ms a step the hour would take 180,000 steps. Six steps of ten minutes are enough,
    // since a little time has already passed, and so the bound below is 1 h 10 min and not the
    // limit of 2 h.
    step = 10min;
    EXPECT_TRUE(queue.runUntil([&] { return ran == 2; }, 2h));
    EXPECT_LT(clock.now() - start, 1h + 10min);
    done = true;
    advancer.join();
}

TEST_F(MainQueueOnManualClock, AnAdvanceWakesTheHostLoopSoDueTimersRun) {
    // A host loop as the interface layer runs one: wake-ups schedule a
    // runDue() (here: counted, run by hand), nothing else drives the queue.
    MainQueue queue;
    std::atomic<int> wakes{0};
    queue.setWakeUpHandler([&] { ++wakes; });
    clock.advance(1s);
    EXPECT_EQ(wakes.load(), 0) << "no timer waits: no wake-up";
    std::string ran;
    queue.postAfter(2s, [&] { ran += "t"; });
    // Adding a timer wakes the host as well, so that it can plan for the new due time.
    EXPECT_EQ(wakes.load(), 1);
    clock.advance(1s);
    // Any advance wakes the host while a timer waits, even if none is due yet; the runDue() that
    // follows finds nothing to run.
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(queue.runDue(), 0u);
    EXPECT_EQ(queue.timeUntilNextTimer(), std::optional<Clock::duration>(1s));
    // The advance can come from any thread.
    std::thread([&] { clock.advance(1s); }).join();
    EXPECT_EQ(wakes.load(), 3);
    EXPECT_EQ(queue.runDue(), 1u);
    EXPECT_EQ(ran, "t");
    clock.advance(1s);
    EXPECT_EQ(wakes.load(), 3);
    // The handler refers to wakes, which is destroyed before the queue.
    queue.setWakeUpHandler(nullptr);
}

TEST_F(MainQueueOnManualClock, SleepReadsTheClockAndIgnoresNonsense) {
    GlobalQueue pool(2);
    std::atomic<bool> woke{false};
    pool.dispatchAsync([&] {
        // Neither a negative time nor a NaN may sleep. If one did, the single second added below
        // would not bring the task to its end.
        sleep_for_seconds(-1.0);
        sleep_for_seconds(std::nan(""));
        sleep_for_seconds(1.0);
        woke = true;
    });
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    clock.advance(999ms);
    EXPECT_FALSE(woke.load());
    EXPECT_FALSE(pool.idle());
    clock.advance(1ms);
    // The sleeper has only been told to wake; waiting for the pool makes sure that the task has
    // run to its end before woke is read.
    pool.waitIdle();
    EXPECT_TRUE(woke.load());
    EXPECT_TRUE(pool.idle());
}

TEST(MainQueueTest, WakeUpHandlerLetsAHostLoopPump) {
    MainQueue queue;
    std::atomic<int> wakes{0};
    queue.setWakeUpHandler([&] { ++wakes; });
    queue.post([] {});
    queue.postAfter(1h, [] {});
    std::thread([&] { queue.post([] {}); }).join();
    EXPECT_EQ(wakes.load(), 3);
    // With tasks ready the answer is zero and not the hour until the timer.
    EXPECT_EQ(queue.timeUntilNextTimer(), Clock::duration::zero());  // tasks are ready
    EXPECT_EQ(queue.runDue(), 2u);
    // This runs on the system clock, which has moved on since the timer was set, so the full hour
    // cannot be expected.
    EXPECT_GT(*queue.timeUntilNextTimer(), 59min);
    // Adding the longest duration to the present time would overflow. It must also not become the
    // nearest timer, which is still the one of an hour.
    queue.postAfter(Clock::duration::max(), [] {});  // never due, and no overflow
    EXPECT_GT(*queue.timeUntilNextTimer(), 59min);
    EXPECT_EQ(queue.runUntilIdle(), 0u);
    EXPECT_EQ(queue.pendingCount(), 2u);
    queue.setWakeUpHandler(nullptr);
    queue.post([] {});
    // The fourth came from the timer of endless delay; the last post found no handler.
    EXPECT_EQ(wakes.load(), 4);
}

TEST(MainQueueTest, BackgroundWorkReportsOnTheMainQueue) {
    MainQueue queue;
    GlobalQueue pool(8);
    std::thread::id mainThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<int> results;
    bool allOnMain = true;
    for (int i = 0; i < 20; ++i) {
        pool.dispatchAsync([&, i] {
            std::this_thread::yield();
            queue.post([&, i] {
                std::lock_guard<std::mutex> lock(mutex);
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                results.push_back(i);
            });
        });
    }
    // The condition can read results without the lock because the tasks that fill it run on this
    // same thread. They may arrive in any order, so only their number is checked.
    EXPECT_TRUE(queue.runUntil([&] { return results.size() == 20; }, 10s));
    EXPECT_TRUE(allOnMain);
    // A worker may still be inside post() when its result has been counted. The queue and the
    // locals must outlive that call.
    pool.waitIdle();
}

TEST(MainQueueTest, GlobalQueueWaitsForItsWorkWithinALimit) {
    GlobalQueue pool(4);
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<bool> after{false};
    pool.dispatchAsync([&] {
        std::unique_lock<std::mutex> lock(mutex);
        released.wait(lock, [&] { return open; });
        // Work queued by a task is waited for too.
        pool.dispatchAsync([&] { after = true; });
    });
    // Held: the limit passes and the queue says it is not idle.
    EXPECT_FALSE(pool.waitIdleFor(50ms));
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    released.notify_all();
    EXPECT_TRUE(pool.waitIdleFor(10s));
    // The inner task is queued before the outer one ends, so the pool is not idle between the two.
    EXPECT_TRUE(after.load());
    EXPECT_TRUE(pool.idle());
}

TEST(MainQueueTest, GlobalQueueGrowsPastBlockedTasks) {
    // Three tasks wait for a fourth; a fixed pool of three workers would never finish.
    GlobalQueue pool(8);
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i) {
        pool.dispatchAsync([&] {
            std::unique_lock<std::mutex> lock(mutex);
            released.wait(lock, [&] { return open; });
            ++finished;
        });
    }
    pool.dispatchAsync([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        released.notify_all();
    });
    // Also makes sure that no task still uses the mutex or the condition variable when they are
    // destroyed.
    pool.waitIdle();
    EXPECT_EQ(finished.load(), 3);
    // Three blocked tasks and the one that frees them need four threads at the same time.
    EXPECT_GE(pool.threadCount(), 4u);
}

}  // namespace
