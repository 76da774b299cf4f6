#include "platform/native/TestGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

// A step held at the gate on its own thread leaves the gate free: the test
// clears it and other steps go through while the held one still waits, and a
// function taken before the clearing still holds its step.
TEST(TestGate, AHeldStepLeavesTheGateFree) {
    TestGate gate;
    gate.pass();  // nothing set: goes on at once

    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> held{0};
    gate.set([&reached, released, &held] {
        if (held.fetch_add(1) == 0) reached.set_value();
        released.wait();
    });
    const std::function<void()> taken = gate.current();
    std::thread step([&gate] { gate.pass(); });
    reached.get_future().wait();

    gate.set({});
    gate.pass();
    EXPECT_EQ(held.load(), 1);
    release.set_value();
    step.join();
    ASSERT_TRUE(taken);
    taken();
    EXPECT_EQ(held.load(), 2);
}

// The function may set the gate itself, here to open it after one step.
TEST(TestGate, TheFunctionMaySetTheGate) {
    TestGate gate;
    int calls = 0;
    gate.set([&gate, &calls] {
        ++calls;
        gate.set({});
    });
    gate.pass();
    gate.pass();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(gate.current());
}
