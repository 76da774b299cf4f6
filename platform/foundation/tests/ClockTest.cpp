/*
 * Checks the clock that the rest of the program reads and the manual one that tests put in its
 * place. The manual clock holds two times, a steady one and a calendar, and moves both by the same
 * advance. Threads that sleep or wait on it are counted as sleepers, and tests wait for that count
 * before they advance, so that time does not move before the other thread has begun to wait.
 */
#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Clock, TheSystemClockUnlessATestInstallsAnother) {
    Clock& clock = Clock::current();
    EXPECT_NE(dynamic_cast<SystemClock*>(&clock), nullptr);
    // A reading taken between two readings of the steady clock must lie between them, which holds
    // however slow the machine is.
    const auto before = std::chrono::steady_clock::now();
    const Clock::time_point now = clock.now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::chrono::steady_clock::now());
    // The second may turn between the two readings, so a difference of one is allowed.
    EXPECT_LE(std::abs(clock.wallSeconds() - static_cast<int64_t>(std::time(nullptr))), 1);

    ManualClock manual;
    Clock::setCurrent(&manual);
    EXPECT_EQ(&Clock::current(), &manual);
    // Null brings the system clock back. It has to happen before the manual clock goes out of
    // scope, as the current clock is held by address.
    Clock::setCurrent(nullptr);
    EXPECT_EQ(&Clock::current(), &clock);
}

TEST(Clock, LaterHoldsAtTheEndOfTime) {
    const Clock::time_point start{std::chrono::hours(1)};
    EXPECT_EQ(Clock::later(start, 5s), start + 5s);
    // A plain sum of one hour and the longest duration would overflow; the result stops at the
    // last time point instead.
    EXPECT_EQ(Clock::later(start, Clock::duration::max()), Clock::time_point::max());
    EXPECT_EQ(Clock::later(Clock::time_point::max(), 1s), Clock::time_point::max());
}

TEST(ManualClock, StandsStillUntilAdvanced) {
    ManualClock clock(1000);
    const Clock::time_point start = clock.now();
    EXPECT_EQ(clock.now(), start);
    clock.advance(1500ms);
    EXPECT_EQ(clock.now() - start, 1500ms);
    // 1000 + 1.5 s is 1001.5, read as 1001. The half second is kept, not dropped, so the next 500
    // ms give 1002.
    EXPECT_EQ(clock.wallSeconds(), 1001);
    clock.advance(500ms);  // the half seconds add up on the calendar too
    EXPECT_EQ(clock.wallSeconds(), 1002);
    clock.advance(-10s);  // ignored
    clock.advanceSeconds(-1.0);
    clock.advanceSeconds(std::nan(""));
    EXPECT_EQ(clock.now() - start, 2s);
    clock.advanceSeconds(0.25);
    EXPECT_EQ(clock.now() - start, 2250ms);
    clock.setWallSeconds(86400);
    EXPECT_EQ(clock.wallSeconds(), 86400);
    EXPECT_EQ(clock.now() - start, 2250ms) << "the calendar alone moved";
    // Without an argument the calendar starts at a fixed second, so runs do not depend on the day.
    EXPECT_EQ(ManualClock().wallSeconds(), 1767225600);

    int handled = 0;
    clock.setAdvanceHandler([&] { ++handled; });
    clock.advance(1s);
    clock.setAdvanceHandler(nullptr);
    clock.advance(1s);
    EXPECT_EQ(handled, 1);
}

TEST(ManualClock, ASleepingThreadWakesWhenEnoughTimeIsAdded) {
    ManualClock clock;
    std::atomic<bool> awake{false};
    std::thread sleeper([&] {
        clock.sleepFor(5s);
        awake = true;
    });
    // Without this wait the advances could come first. The sleeper would then count its 5 s from
    // the later time, and join() would never return.
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    clock.advance(4s);
    EXPECT_EQ(clock.sleepers(), 1u) << "still asleep: its time has not come";
    EXPECT_FALSE(awake.load());
    clock.advance(1s);
    sleeper.join();
    EXPECT_TRUE(awake.load());
    EXPECT_EQ(clock.sleepers(), 0u);
    clock.sleepFor(0s);  // no time: returns at once
    clock.sleepFor(-1s);
}

TEST(ManualClock, WaitersWakeOnTheirOwnNotificationsAndOnAdvances) {
    ManualClock clock;
    std::mutex mutex;
    std::condition_variable changed;
    bool flag = false;
    // The waiter adds to this with the mutex held, as waitUntil() takes the lock again before it
    // returns. Other threads must lock to look at it until the waiter is joined.
    std::vector<bool> results;
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(mutex);
        const Clock::time_point deadline = clock.now() + 10s;
        // Notified by its owner before the deadline: true.
        while (!flag) results.push_back(clock.waitUntil(changed, lock, deadline));
        // Then waits for the deadline, which only advances bring.
        while (clock.now() < deadline) results.push_back(clock.waitUntil(changed, lock, deadline));
        // A deadline that has come: false at once.
        results.push_back(clock.waitUntil(changed, lock, deadline));
    });
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    {
        // Set under the waiter's mutex, so the change cannot fall between its test of the flag and
        // its wait, where the notification would be lost.
        std::lock_guard<std::mutex> lock(mutex);
        flag = true;
    }
    changed.notify_all();
    // Once its first wait has returned, it waits for the deadline.
    for (bool first = false; !first;) {
        // The first wait may still be counted as a sleeper. Advancing before it has returned could
        // bring the deadline to it and turn its result into false.
        std::lock_guard<std::mutex> lock(mutex);
        first = !results.empty();
    }
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    clock.advance(10s);
    waiter.join();
    // A condition variable may wake without cause and add further results, so only the first and
    // the last are certain.
    ASSERT_GE(results.size(), 2u);
    EXPECT_TRUE(results.front()) << "woken before its deadline";
    EXPECT_FALSE(results.back()) << "its deadline had come";
}

TEST(ManualClock, NoWakeUpIsLostBetweenALookAndTheWait) {
    // Waiters look at the time and wait while other threads advance it in
    // small steps; a wake-up that fell between a waiter's look and its wait
    // would leave it asleep past its deadline and hang this test.
    ManualClock clock;
    constexpr int kWaiters = 4;
    constexpr int kSteps = 2000;
    const Clock::time_point deadline = clock.now() + kSteps * 1ms;
    // Each waiter has its own mutex and condition variable, and nobody here notifies them: the
    // clock itself must wake every one on its advances.
    std::mutex mutexes[kWaiters];
    std::condition_variable changed[kWaiters];
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&, w] {
            std::unique_lock<std::mutex> lock(mutexes[w]);
            while (clock.now() < deadline) clock.waitUntil(changed[w], lock, deadline);
        });
    }
    // Two threads of 1000 steps of 1 ms reach the deadline at 2000 ms exactly. No later advance
    // follows that could rescue a waiter that missed the last one.
    std::thread other([&] {
        for (int i = 0; i < kSteps / 2; ++i) clock.advance(1ms);
    });
    for (int i = 0; i < kSteps / 2; ++i) clock.advance(1ms);
    other.join();
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualClock, ObserversHearEveryAdvanceUntilRemoved) {
    ManualClock first, second;
    std::atomic<int> heard{0};
    // The observer belongs to no single clock: it hears both, hence the count of 2. It refers to a
    // local counter and so must be removed before the test ends.
    ManualClock::ObserverId id = ManualClock::addAdvanceObserver([&] { ++heard; });
    first.advance(1s);
    second.advance(1s);
    EXPECT_EQ(heard.load(), 2);
    ManualClock::removeAdvanceObserver(id);
    first.advance(1s);
    EXPECT_EQ(heard.load(), 2);
}

}  // namespace
