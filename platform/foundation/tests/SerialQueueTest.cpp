#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/foundation/GlobalQueue.h"
#include "platform/foundation/SerialQueue.h"

// Tasks posted from several threads run one at a time, each thread's in the
// order it posted them, all of them, on a pool that could run them at once;
// and the queue runs what was posted after its last holder let it go.
TEST(SerialQueueTest, RunsEveryTaskOneAtATimeInPostingOrder) {
    GlobalQueue pool(8);
    constexpr int kThreads = 4, kTasks = 500;
    std::atomic<int> running{0}, overlaps{0}, ran{0};
    std::vector<int> lastSeen(kThreads, -1);  // touched only by the tasks
    int outOfOrder = 0;                       // likewise
    {
        auto queue = SerialQueue::make(pool);
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t) {
            posters.emplace_back([&, t] {
                for (int i = 0; i < kTasks; ++i) {
                    queue->post([&, t, i] {
                        if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
                        if (i != lastSeen[t] + 1) ++outOfOrder;
                        lastSeen[t] = i;
                        ran.fetch_add(1);
                        running.fetch_sub(1);
                    });
                }
            });
        }
        for (auto& poster : posters) poster.join();
    }
    pool.waitIdle();
    EXPECT_EQ(ran.load(), kThreads * kTasks);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(outOfOrder, 0);
}

// A task that throws ends alone: the tasks queued behind it, and those
// posted after it, still run in their turn.
TEST(SerialQueueTest, KeepsRunningAfterATaskThrows) {
    GlobalQueue pool(2);
    auto queue = SerialQueue::make(pool);
    std::vector<int> ran;  // touched only by the tasks
    queue->post([&] { ran.push_back(1); });
    queue->post([] { throw std::runtime_error("refused"); });
    queue->post([&] { ran.push_back(2); });
    pool.waitIdle();
    queue->post([] { throw 7; });
    pool.waitIdle();
    queue->post([&] { ran.push_back(3); });
    queue->post([&] { ran.push_back(4); });
    pool.waitIdle();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}
