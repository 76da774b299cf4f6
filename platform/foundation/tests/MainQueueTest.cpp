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
    EXPECT_EQ(queue.runDue(), 3u);
    EXPECT_EQ(order, "123");
    EXPECT_EQ(queue.runUntilIdle(), 1u);
    EXPECT_EQ(order, "1234");
    EXPECT_TRUE(inside);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.runUntilIdle(), 0u);
}

TEST(MainQueueTest, DelayedTasksRunWhenDueInDueOrder) {
    MainQueue queue;
    std::string order;
    Clock::time_point start = Clock::now();
    Clock::time_point lateRan{};
    queue.postAfter(300ms, [&] {
        order += "L";
        lateRan = Clock::now();
    });
    queue.postAfter(150ms, [&] { order += "E"; });
    MainQueue::TimerId dropped = queue.postAfter(160ms, [&] { order += "X"; });
    queue.postAfter(0ms, [&] { order += "a"; });
    queue.postAfter(-5ms, [&] { order += "b"; });  // a negative delay is no delay
    queue.post([&] { order += "p"; });

    EXPECT_TRUE(queue.cancel(dropped));
    EXPECT_FALSE(queue.cancel(dropped));
    queue.runUntilIdle();  // does not wait for later timers
    EXPECT_EQ(order, "pab");
    EXPECT_EQ(queue.pendingCount(), 2u);
    auto wait = queue.timeUntilNextTimer();
    ASSERT_TRUE(wait.has_value());
    EXPECT_LE(*wait, 150ms);

    EXPECT_TRUE(queue.runUntil([&] { return order.size() == 5; }, 5s));
    EXPECT_EQ(order, "pabEL");
    EXPECT_GE(lateRan - start, 300ms);
    EXPECT_FALSE(queue.timeUntilNextTimer().has_value());
}

TEST(MainQueueTest, RunForWaitsAndReturnsAtItsEnd) {
    MainQueue queue;
    int ran = 0;
    queue.postAfterSeconds(0.01, [&] { ++ran; });
    queue.postAfterSeconds(3600, [&] { ++ran; });
    Clock::time_point start = Clock::now();
    EXPECT_EQ(queue.runFor(60ms), 1u);
    EXPECT_GE(Clock::now() - start, 60ms);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(queue.runUntil([] { return false; }, 10ms));
}

TEST(MainQueueTest, WakeUpHandlerLetsAHostLoopPump) {
    MainQueue queue;
    std::atomic<int> wakes{0};
    queue.setWakeUpHandler([&] { ++wakes; });
    queue.post([] {});
    queue.postAfter(1h, [] {});
    std::thread([&] { queue.post([] {}); }).join();
    EXPECT_EQ(wakes.load(), 3);
    EXPECT_EQ(queue.timeUntilNextTimer(), Clock::duration::zero());  // tasks are ready
    EXPECT_EQ(queue.runDue(), 2u);
    EXPECT_GT(*queue.timeUntilNextTimer(), 59min);
    queue.postAfter(Clock::duration::max(), [] {});  // never due, and no overflow
    EXPECT_GT(*queue.timeUntilNextTimer(), 59min);
    EXPECT_EQ(queue.runUntilIdle(), 0u);
    EXPECT_EQ(queue.pendingCount(), 2u);
    queue.setWakeUpHandler(nullptr);
    queue.post([] {});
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
            sleep_for_seconds(0.001);
            queue.post([&, i] {
                std::lock_guard<std::mutex> lock(mutex);
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                results.push_back(i);
            });
        });
    }
    EXPECT_TRUE(queue.runUntil([&] { return results.size() == 20; }, 10s));
    EXPECT_TRUE(allOnMain);
    pool.waitIdle();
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
    pool.waitIdle();
    EXPECT_EQ(finished.load(), 3);
    EXPECT_GE(pool.threadCount(), 4u);
}

TEST(MainQueueTest, SleepIgnoresNonsense) {
    Clock::time_point start = Clock::now();
    sleep_for_seconds(-1.0);
    sleep_for_seconds(std::nan(""));
    EXPECT_LT(Clock::now() - start, 1s);
    sleep_for_seconds(0.02);
    EXPECT_GE(Clock::now() - start, 20ms);
}

}  // namespace
