/*
 * Counts store calls made on one chosen thread, in atomics shared by the whole process. note() and
 * noteDefaultsWrite() add to them only when onWatched() finds that the caller is that thread.
 */
#include "platform/foundation/ThreadCallWatch.h"

#include <atomic>

namespace {
std::atomic<bool> watching{false};
std::atomic<std::thread::id> watched{};
std::atomic<int64_t> calls{0};
std::atomic<int64_t> writeCalls{0};
std::atomic<int64_t> defaultsWriteCalls{0};

bool onWatched() {
    return watching.load(std::memory_order_relaxed) && watched.load() == std::this_thread::get_id();
}
}  // namespace

void ThreadCallWatch::watch(std::thread::id thread) {
    calls = 0;
    writeCalls = 0;
    defaultsWriteCalls = 0;
    // Set before watching turns on, so that a new watch does not start by matching the thread of
    // an earlier one.
    watched = thread;
    watching = true;
}

void ThreadCallWatch::stop() { watching = false; }

int64_t ThreadCallWatch::count() { return calls.load(); }

int64_t ThreadCallWatch::writes() { return writeCalls.load(); }

int64_t ThreadCallWatch::defaultsWrites() { return defaultsWriteCalls.load(); }

void ThreadCallWatch::note(bool write) {
    if (!onWatched()) return;
    ++calls;
    if (write) ++writeCalls;
}

void ThreadCallWatch::noteDefaultsWrite() {
    if (onWatched()) ++defaultsWriteCalls;
}
