/*
 * Runs OrderedPipeline on batches of consecutive numbers whose squares are easy to predict, and
 * checks what is delivered, in which order and on which thread. In each test the caller's thread
 * pushes batches, a conversion lambda fills a Squares, and a delivery lambda records it, mostly
 * through Consumer. The consumers, flags and locks that the lambdas capture by reference are
 * declared before the pipeline, so they are still alive when its destructor ends the workers.
 * Several tests force an interleaving with a condition variable or a spinning loop instead of
 * hoping for it.
 */
#include "platform/native/OrderedPipeline.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A batch is a run of numbers; its result is their squares and the slot and
// thread that converted it.
struct Numbers {
    // The batch covers first up to first + count - 1, so {7, 7} stands for 7 to 13.
    int first = 0;
    int count = 0;
};
struct Squares {
    std::vector<long> values;
    unsigned slot = 0;
    std::thread::id thread;
};
using Pipeline = OrderedPipeline<Numbers, Squares>;

// Appends to out.values, so the count check in Consumer also shows that a result arrives here
// empty. The factor is widened to long before the multiplication, which keeps the square from
// being computed in int.
void square(const Numbers& in, Squares& out, unsigned slot) {
    for (int i = 0; i < in.count; ++i) out.values.push_back(long(in.first + i) * (in.first + i));
    out.slot = slot;
    out.thread = std::this_thread::get_id();
}

// Busy work of a random length, so that batches finish out of order.
void jitter(std::mt19937& random) {
    // volatile makes each addition count as a visible effect, so the compiler cannot drop the
    // loop.
    volatile unsigned sink = 0;
    const unsigned spins = random() % 20000;
    for (unsigned i = 0; i < spins; ++i) sink = sink + i;
    if (random() % 4 == 0) std::this_thread::yield();
}

// What a consumer saw: every delivery, with checks that hold at each one.
struct Consumer {
    // No lock guards these members, because deliveries are expected on the caller's thread, which
    // is also the one that reads them.
    std::vector<long> values;
    std::vector<size_t> indexes;
    bool onCallerThread = true;
    // Taken when the Consumer is constructed, so it has to be created on the thread that later
    // pushes and finishes.
    const std::thread::id caller = std::this_thread::get_id();

    // The returned function holds a pointer to this Consumer, which therefore must outlive the
    // pipeline. It expects one value for each number of the batch, so tests with a failing batch
    // handle that delivery themselves.
    Pipeline::Deliver deliver() {
        return [this](Numbers& batch, Squares& result, size_t index) {
            onCallerThread = onCallerThread && std::this_thread::get_id() == caller;
            EXPECT_EQ(result.values.size(), size_t(batch.count)) << "the batch that was pushed";
            values.insert(values.end(), result.values.begin(), result.values.end());
            indexes.push_back(index);
        };
    }
};

// The squares of 0 to n - 1, which is what batches laid end to end from 0 must yield together:
// three batches of 7 give squaresBelow(21).
std::vector<long> squaresBelow(int n) {
    std::vector<long> out;
    for (int i = 0; i < n; ++i) out.push_back(long(i) * i);
    return out;
}

std::vector<size_t> upTo(size_t n) {
    std::vector<size_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(i);
    return out;
}

// One run of the order test. A window of 0 names no bound, so the number of batches held back is
// not checked for it.
struct OrderCase {
    unsigned workers;
    size_t window;
    int batches;
    bool convertWhenFull = false;
};

TEST(OrderedPipeline, DeliversInReadOrderWhateverFinishesFirst) {
    for (const OrderCase& c :
         {OrderCase{0, 0, 50}, OrderCase{1, 0, 50}, OrderCase{4, 0, 200}, OrderCase{4, 3, 200},
          OrderCase{8, 1, 40}, OrderCase{3, 16, 1}, OrderCase{1, 2, 100, true},
          OrderCase{3, 4, 200, true}, OrderCase{1, 16, 300, true}}) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, window " << c.window
                                        << (c.convertWhenFull ? ", converting when full" : ""));
        Consumer consumer;
        // Slot 0 belongs to the caller's thread and the workers use 1 to c.workers, hence one
        // counter more than there are workers.
        std::vector<std::atomic<int>> busy(c.workers + 1);
        std::atomic<bool> slotShared{false}, slotOutOfRange{false};
        size_t mostHeld = 0;
        Pipeline pipeline(
            {c.workers, c.window, c.convertWhenFull},
            [&](Numbers& in, Squares& out, unsigned slot) {
                // Returning here keeps a bad slot from indexing past the end of busy; the flag is
                // checked after the run, on the test's own thread.
                if (slot > c.workers) {
                    slotOutOfRange = true;
                    return false;
                }
                // fetch_add returns the count before the addition, so anything but 0 means that
                // another thread is inside with the same slot.
                if (busy[slot].fetch_add(1) != 0) slotShared = true;
                // Each thread has a generator of its own, which needs no lock, and the seed from
                // the thread's id makes their delays differ.
                thread_local std::mt19937 random(
                    std::hash<std::thread::id>()(std::this_thread::get_id()));
                jitter(random);
                square(in, out, slot);
                busy[slot].fetch_sub(1);
                return true;
            },
            consumer.deliver());
        for (int b = 0; b < c.batches; ++b) {
            ASSERT_TRUE(pipeline.push({b * 7, 7}));
            // Batches pushed so far less those delivered. With a window of 3 at most 2 may remain
            // when push() returns, and with a window of 1 none. Reading the consumer needs no lock
            // here, as deliveries happen on this same thread.
            const size_t held = size_t(b + 1) - consumer.indexes.size();
            mostHeld = std::max(mostHeld, held);
        }
        Pipeline::Outcome outcome = pipeline.finish();
        EXPECT_EQ(outcome.delivered, size_t(c.batches));
        EXPECT_FALSE(outcome.failedBatch.has_value());
        EXPECT_FALSE(outcome.stopped);
        EXPECT_EQ(consumer.values, squaresBelow(c.batches * 7));
        EXPECT_EQ(consumer.indexes, upTo(size_t(c.batches)));
        EXPECT_TRUE(consumer.onCallerThread);
        EXPECT_FALSE(slotShared) << "a slot is used by one thread at a time";
        EXPECT_FALSE(slotOutOfRange);
        if (c.window > 0) {
            EXPECT_LT(mostHeld, c.window) << "push returns below the window";
        }
        // finish() closes the pipeline for good: a later push is refused and not queued for
        // another run.
        EXPECT_FALSE(pipeline.push({0, 1})) << "the run has ended";
    }
}

// A push that waits for the window leaves the converting to the workers,
// unless asked to convert when full: then the caller's thread converts the
// batches nobody has taken meanwhile (here the one worker waits until the
// caller has converted one, so a caller that only waited would stall it).
TEST(OrderedPipeline, APushWaitingForTheWindowConvertsOnlyWhenAsked) {
    for (const bool convertWhenFull : {false, true}) {
        SCOPED_TRACE(convertWhenFull ? "converting when full" : "waiting when full");
        std::mutex mutex;
        std::condition_variable changed;
        int byCallerInPush = 0;
        bool finishing = false;
        bool workerGaveUp = false;
        Consumer consumer;
        Pipeline pipeline(
            {1, 2, convertWhenFull},
            [&](Numbers& in, Squares& out, unsigned slot) {
                std::unique_lock<std::mutex> lock(mutex);
                // Slot 0 marks the caller's thread. Its conversions inside finish() are left out
                // of the count, because the caller may help there in either mode.
                if (slot == 0 && !finishing) {
                    ++byCallerInPush;
                    changed.notify_all();
                } else if (slot != 0 && convertWhenFull) {
                    // Once the worker has given up, the left side is true and later batches skip
                    // the wait, so a failing run loses 20 seconds once and not once for each
                    // batch.
                    workerGaveUp = workerGaveUp || !changed.wait_for(lock, std::chrono::seconds(20),
                                                                     [&] { return byCallerInPush > 0; });
                }
                // The lock covers the shared counters alone; squaring touches nothing but this
                // batch and its result.
                lock.unlock();
                square(in, out, slot);
                return true;
            },
            consumer.deliver());
        for (int b = 0; b < 12; ++b) ASSERT_TRUE(pipeline.push({b * 4, 4}));
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set after the last push and before finish(), so that the count covers exactly the
            // conversions made inside push(). The conversions read the flag under the same mutex.
            finishing = true;
        }
        EXPECT_EQ(pipeline.finish().delivered, 12u);
        EXPECT_EQ(consumer.values, squaresBelow(48));
        EXPECT_EQ(consumer.indexes, upTo(12));
        EXPECT_FALSE(workerGaveUp) << "the worker waited for the caller's conversion in vain";
        if (convertWhenFull)
            EXPECT_GT(byCallerInPush, 0);
        else
            EXPECT_EQ(byCallerInPush, 0) << "a push leaves the converting to the worker";
    }
}

TEST(OrderedPipeline, LaterBatchesFinishingFirstWaitForTheirTurn) {
    // Batch i may finish only after batch i + 1 has: the conversions end in
    // reverse order, the deliveries do not.
    constexpr int kBatches = 5;
    std::mutex mutex;
    std::condition_variable changed;
    // The neighbours in a vector<bool> share bytes, so even writes to different elements need the
    // mutex.
    std::vector<bool> done(kBatches + 1, false);
    // The entry past the last batch starts the chain: batch 4 finds done[5] set and ends, which
    // lets batch 3 go, and so on down to batch 0.
    done[kBatches] = true;
    std::vector<int> finishOrder;
    Consumer consumer;
    Pipeline pipeline(
        {kBatches, 0},
        [&](Numbers& in, Squares& out, unsigned slot) {
            // Batches are pushed as {b * 3, 3}, so the division gives back the batch's index: 12 /
            // 3 is 4.
            const int b = in.first / 3;
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return done[b + 1]; });
            square(in, out, slot);
            done[b] = true;
            finishOrder.push_back(b);
            // The waiting threads each look at a different element, so waking just one could wake
            // the wrong one and stall the chain.
            changed.notify_all();
            return true;
        },
        consumer.deliver());
    for (int b = 0; b < kBatches; ++b) ASSERT_TRUE(pipeline.push({b * 3, 3}));
    EXPECT_EQ(pipeline.finish().delivered, size_t(kBatches));
    EXPECT_EQ(finishOrder, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(consumer.values, squaresBelow(kBatches * 3));
    EXPECT_TRUE(consumer.onCallerThread);
}

TEST(OrderedPipeline, AFailingBatchIsDeliveredLastAndNamed) {
    // Batch 7 fails at once, while the batches before it are still being
    // converted: they are all delivered, then batch 7, then nothing.
    constexpr int kFailing = 7;
    // Atomic because the earlier batches poll it from other threads without a lock.
    std::atomic<bool> failed{false};
    Consumer consumer;
    std::vector<int> partial;
    Pipeline pipeline(
        {10, 0},
        [&](Numbers& in, Squares& out, unsigned slot) {
            const int b = in.first / 2;
            if (b == kFailing) {
                out.values.push_back(-1);  // what went wrong travels in the result
                // Set before returning, so batches 0 to 6 can end only once batch 7 has reached
                // its failure.
                failed = true;
                return false;
            }
            while (b < kFailing && !failed) std::this_thread::yield();
            square(in, out, slot);
            return true;
        },
        [&](Numbers& batch, Squares& result, size_t index) {
            // The failed batch carries one value where its count is 2, which would break the check
            // inside Consumer, so its value goes to partial.
            if (int(index) == kFailing) {
                partial = {int(result.values.at(0))};
            } else {
                consumer.deliver()(batch, result, index);
            }
        });
    // The producer reads on until push() says that a failure is known.
    int pushed = 0;
    // The upper bound makes the loop end even if push() never reports the failure; the last check
    // of the test then fails.
    while (pushed < 1000000 && pipeline.push({pushed * 2, 2})) {
        // From the eighth batch on, the producer gives way after each push, so that the workers
        // get time to reach the failure.
        if (++pushed > kFailing) std::this_thread::yield();
    }
    Pipeline::Outcome outcome = pipeline.finish();
    ASSERT_TRUE(outcome.failedBatch.has_value());
    EXPECT_EQ(*outcome.failedBatch, size_t(kFailing));
    // Batches 0 to 7 make eight deliveries, the failed one included, while the values come from
    // the first seven alone: 14 squares.
    EXPECT_EQ(outcome.delivered, size_t(kFailing + 1));
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(consumer.values, squaresBelow(kFailing * 2));
    EXPECT_EQ(partial, std::vector<int>{-1});
    EXPECT_LT(pushed, 1000000) << "push tells the producer to stop reading";
}

TEST(OrderedPipeline, AThrowingConversionCountsAsAFailedBatch) {
    // Without workers the exception arises on the caller's thread inside push(), with three it may
    // arise on a worker. Both must end as a failed batch and not leave the pipeline.
    for (unsigned workers : {0u, 3u}) {
        Consumer consumer;
        Pipeline pipeline(
            {workers, 0},
            [&](Numbers& in, Squares& out, unsigned slot) {
                // The batch that starts at 20 is batch 2. It throws before square() runs, so its
                // result is still empty.
                if (in.first == 20) throw std::runtime_error("bad batch");
                square(in, out, slot);
                return true;
            },
            [&](Numbers&, Squares& result, size_t index) {
                consumer.values.insert(consumer.values.end(), result.values.begin(),
                                       result.values.end());
                consumer.indexes.push_back(index);
            });
        // With workers, how many pushes succeed before the failure is known depends on timing, so
        // that number is not checked.
        for (int b = 0; b < 10 && pipeline.push({b * 10, 10}); ++b) {
        }
        Pipeline::Outcome outcome = pipeline.finish();
        EXPECT_EQ(outcome.failedBatch, std::optional<size_t>(2));
        EXPECT_EQ(consumer.indexes, (std::vector<size_t>{0, 1, 2}));
        EXPECT_EQ(consumer.values.size(), 20u) << "the failed batch brings no values";
    }
}

TEST(OrderedPipeline, StopEndsTheRunFromAnyThread) {
    // From the consumer: nothing is delivered after the batch that asked.
    {
        Consumer consumer;
        // Lets the delivery function reach the pipeline that is constructed with it. The pointer
        // is set before the first push, so no delivery meets the null.
        Pipeline* self = nullptr;
        Pipeline pipeline(
            {3, 2},
            [&](Numbers& in, Squares& out, unsigned slot) {
                square(in, out, slot);
                return true;
            },
            [&](Numbers& batch, Squares& result, size_t index) {
                consumer.deliver()(batch, result, index);
                if (index == 4) self->stop();
            });
        self = &pipeline;
        int pushed = 0;
        while (pushed < 1000 && pipeline.push({pushed, 1})) ++pushed;
        Pipeline::Outcome outcome = pipeline.finish();
        EXPECT_TRUE(outcome.stopped);
        EXPECT_TRUE(pipeline.stopRequested());
        // Batches 0 to 4 have arrived; results that were already converted behind batch 4 are not
        // handed over.
        EXPECT_EQ(consumer.indexes, upTo(5));
        EXPECT_EQ(outcome.delivered, 5u);
        EXPECT_LT(pushed, 1000);
    }
    // From another thread, while both workers and the caller are inside a
    // long conversion (the caller in finish()): the conversions see the
    // request and end, and nothing more is taken.
    {
        // Counts the conversions that were entered and is never lowered, so it also tells at the
        // end how many batches were taken.
        std::atomic<int> inside{0};
        Consumer consumer;
        Pipeline pipeline(
            {2, 0},
            [&](Numbers& in, Squares& out, unsigned slot) {
                ++inside;
                while (!pipeline.stopRequested()) std::this_thread::yield();
                square(in, out, slot);
                return true;
            },
            consumer.deliver());
        // All six pushes must return although both workers are held in their first conversion,
        // since the caller joins in only in finish().
        for (int b = 0; b < 6; ++b) ASSERT_TRUE(pipeline.push({b, 1}));
        // Started before finish(), because finish() blocks in a conversion of its own until
        // somebody else asks for the stop.
        std::thread stopper([&] {
            while (inside < 3) std::this_thread::yield();  // both workers and the caller
            pipeline.stop();
        });
        Pipeline::Outcome outcome = pipeline.finish();
        stopper.join();
        EXPECT_TRUE(outcome.stopped);
        EXPECT_TRUE(consumer.indexes.empty()) << "nothing is delivered after a stop";
        // Two workers and the caller took one batch each; the other three of the six were never
        // converted.
        EXPECT_EQ(inside.load(), 3) << "batches not yet taken are dropped";
    }
}

TEST(OrderedPipeline, ZeroWorkersConvertOnTheCallersThread) {
    Consumer consumer;
    // A plain vector will do, since every conversion is expected on the caller's thread.
    std::vector<unsigned> slots;
    std::vector<size_t> deliveredAtPush;
    Pipeline pipeline(
        {0, 0},
        [&](Numbers& in, Squares& out, unsigned slot) {
            square(in, out, slot);
            slots.push_back(slot);
            EXPECT_EQ(out.thread, consumer.caller);
            return true;
        },
        consumer.deliver());
    for (int b = 0; b < 20; ++b) {
        ASSERT_TRUE(pipeline.push({b * 5, 5}));
        // Records how many batches have been delivered once each push has returned.
        deliveredAtPush.push_back(consumer.indexes.size());
    }
    EXPECT_EQ(pipeline.workerCount(), 0u);
    EXPECT_EQ(pipeline.finish().delivered, 20u);
    EXPECT_EQ(consumer.values, squaresBelow(100));
    EXPECT_EQ(slots, std::vector<unsigned>(20, 0u));
    // After the first push one batch has been delivered, after the last twenty. The expected list
    // 1 to 20 is therefore upTo(21) without its leading 0.
    std::vector<size_t> expected = upTo(21);
    expected.erase(expected.begin());
    EXPECT_EQ(deliveredAtPush, expected) << "each batch is converted and delivered as it is pushed";
}

TEST(OrderedPipeline, OneBatchStartsNoThreadAndAnUnfinishedRunIsDropped) {
    Consumer consumer;
    {
        Pipeline pipeline(
            {4, 0},
            [&](Numbers& in, Squares& out, unsigned slot) {
                square(in, out, slot);
                return true;
            },
            consumer.deliver());
        ASSERT_TRUE(pipeline.push({0, 3}));
        // Four workers were asked for, yet a single batch must not start one: finish() converts it
        // on the caller's thread.
        EXPECT_EQ(pipeline.workerCount(), 0u);
        EXPECT_EQ(pipeline.finish().delivered, 1u);
        EXPECT_EQ(consumer.values, squaresBelow(3));
    }
    // Destroyed without finish(): the workers are joined, nothing is delivered.
    Consumer dropped;
    // Outside the block like dropped, so that both outlive the pipeline and can be read after its
    // destructor has joined the workers.
    std::atomic<int> converted{0};
    {
        Pipeline pipeline(
            {4, 0},
            [&](Numbers& in, Squares& out, unsigned slot) {
                square(in, out, slot);
                ++converted;
                return true;
            },
            dropped.deliver());
        // The result of push() is not looked at: this part is about the destructor, which meets
        // batches in any state.
        for (int b = 0; b < 50; ++b) pipeline.push({b, 1});
    }
    // How far the workers got depends on timing, so just the upper bound is fixed.
    EXPECT_LE(size_t(converted.load()), 50u);
    EXPECT_LE(dropped.indexes.size(), 50u);
    // Pushes may have delivered some batches before the destruction. Whatever arrived must be an
    // unbroken run from batch 0.
    EXPECT_EQ(dropped.indexes, upTo(dropped.indexes.size())) << "what was delivered, in order";
}

// The workers follow the cores this thread may use, not the machine's: a
// process pinned to one core starts none, to two cores one.
TEST(OrderedPipeline, WorkersFollowTheCoresTheThreadMayUse) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // The numbers of the allowed cores need not start at 0 or be consecutive, for instance 2, 3
    // and 6, so they are collected and not assumed.
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
    // A failed ASSERT returns from the test at once. The destructor then still gives the thread
    // its cores back, so later tests do not run pinned.
    struct Restore {
        cpu_set_t set;
        ~Restore() { EXPECT_EQ(::sched_setaffinity(0, sizeof set, &set), 0); }
    } restore{allowed};

    // The expected number is the cores less one for the caller's thread, but not above most: 3
    // cores with at most 1 give 1, and 2 cores with at most 0 give 0.
    struct Case {
        size_t cores;
        unsigned most, workers;
    };
    for (const Case c : {Case{1, 8, 0}, Case{2, 8, 1}, Case{2, 0, 0}, Case{3, 1, 1}}) {
        if (c.cores > cores.size()) continue;  // this machine lets the process use fewer
        SCOPED_TRACE(testing::Message() << c.cores << " cores, at most " << c.most);
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        // Narrows to the first c.cores of the allowed cores, as asking for a core outside that set
        // could be refused.
        for (size_t i = 0; i < c.cores; ++i) CPU_SET(cores[i], &narrowed);
        ASSERT_EQ(::sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
        EXPECT_EQ(Pipeline::workersFor(c.most), c.workers);
    }
    // Undone here and not left to Restore, because the last check needs the full set of cores
    // again.
    ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(Pipeline::workersFor(64), static_cast<unsigned>(cores.size() - 1));
}

}  // namespace
