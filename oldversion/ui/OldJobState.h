// The state one worker of an old-version screen shares with its screen and
// with the old version's session: whether it was asked to stop and whether
// it still runs. The worker reads isCancelled() before each step (a row, a
// contact, a chunk of a file) and calls finish() on its way out; the screen
// or the session's end calls cancel(). A worker keeps its own copy of what
// it works on and reports back only through a MainQueueContext of its
// screen, so a stopped worker whose screen is gone reports to nobody.
// Thread-safe: the flags are atomics.
#pragma once

#include <atomic>

class OldJobState {
  public:
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    void finish() { running_.store(false, std::memory_order_release); }
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> running_{true};
};
