#include "platform/native/util_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// Every item is handed out exactly once, whatever the count and the share a
// thread takes, and the call returns only when all are done.
TEST(ParallelFor, EachItemOnceOnAsManyThreadsAsItAllows) {
    struct Case {
        size_t count, perCore, perThread;
    };
    for (const Case c : {Case{0, 1, 64}, Case{1, 1, 1}, Case{3, 1, 1}, Case{63, 1, 64},
                         Case{1000, 1, 64}, Case{1000, 4, 1}}) {
        SCOPED_TRACE(testing::Message() << c.count << " items, " << c.perThread << " a thread");
        std::vector<std::atomic<int>> calls(c.count);
        std::mutex lock;
        std::set<std::thread::id> threads;
        util_parallel_for(
            c.count,
            [&](size_t i) {
                calls[i].fetch_add(1);
                std::lock_guard<std::mutex> hold(lock);
                threads.insert(std::this_thread::get_id());
            },
            c.perCore, c.perThread);
        for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(1, calls[i].load()) << "item " << i;
        // Never more threads than items, and a short list on the caller alone.
        EXPECT_LE(threads.size(), std::max<size_t>(c.count, 1));
        if (c.count < c.perThread) {
            EXPECT_LE(threads.size(), 1u);
        }
    }
    EXPECT_GE(util_usable_cores(), 1u);
}

// A pool run after run hands every item out exactly once, on threads it
// keeps: runs of every size, one after another, never use more threads than
// the largest run asked for.
TEST(ParallelFor, APoolKeepsItsThreadsAcrossRuns) {
    UtilParallelPool pool;
    std::mutex lock;
    std::set<std::thread::id> threads;
    size_t mostThreads = 1;
    for (size_t count : {0, 1, 3, 200, 1000, 2, 1000, 64, 5000}) {
        SCOPED_TRACE(testing::Message() << count << " items");
        std::vector<std::atomic<int>> calls(count);
        pool.run(
            count,
            [&](size_t i) {
                calls[i].fetch_add(1);
                std::lock_guard<std::mutex> hold(lock);
                threads.insert(std::this_thread::get_id());
            },
            4, 1);
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(1, calls[i].load()) << "item " << i;
        mostThreads = std::max(mostThreads, std::min<size_t>({8, 4 * util_usable_cores(), std::max<size_t>(count, 1)}));
        EXPECT_LE(threads.size(), mostThreads);
    }
}
