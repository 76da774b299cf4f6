/*
 * Keeps the gate function behind a mutex; pass() runs its own copy, which survives set() replacing
 * gate_ meanwhile.
 */
#include "platform/native/TestGate.h"

#include <utility>

void TestGate::set(std::function<void()> gate) {
    std::lock_guard<std::mutex> lock(mutex_);
    gate_ = std::move(gate);
}

std::function<void()> TestGate::current() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gate_;
}

void TestGate::pass() const {
    const std::function<void()> gate = current();
    if (gate) gate();
}
