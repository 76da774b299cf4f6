// A test's hold on one step of background work: the test sets a function, the
// step passes the gate where it stands, and the function runs there on the
// step's thread (to wait until the test lets the step go on, to note what it
// sees, or to take a lock another reader must meet). Nothing set: the step
// goes on at once.
//
// Any thread may set or pass the gate. The function is copied under the
// gate's lock and called outside it, so it may wait as long as it likes and
// may set the gate again (a test clears it while a held step still waits).
// A step that is decided on one thread and run on another takes current()
// where it is decided and calls the copy where it runs, so that a test may
// clear the gate as soon as the step has been started.
//
//   TestGate loadGate;                         // beside the step, at file level
//   void Loader::setLoadGateForTesting(std::function<void()> gate) { loadGate.set(std::move(gate)); }
//   ... loadGate.pass(); readTheFile(); ...
#pragma once

#include <functional>
#include <mutex>

class TestGate {
  public:
    // Sets the function passing steps call; an empty one opens the gate.
    void set(std::function<void()> gate);

    // The function set now (empty when none).
    [[nodiscard]] std::function<void()> current() const;

    // Calls the function set now, if any, outside the gate's lock.
    void pass() const;

  private:
    mutable std::mutex mutex_;  // guards gate_
    std::function<void()> gate_;
};
