#include "platform/foundation/ThreadCallWatch.h"

#include <atomic>

namespace {
std::atomic<bool> watching{false};
std::atomic<std::thread::id> watched{};
std::atomic<int64_t> calls{0};
std::atomic<int64_t> writeCalls{0};
}  // namespace

void ThreadCallWatch::watch(std::thread::id thread) {
    calls = 0;
    writeCalls = 0;
    watched = thread;
    watching = true;
}

void ThreadCallWatch::stop() { watching = false; }

int64_t ThreadCallWatch::count() { return calls.load(); }

int64_t ThreadCallWatch::writes() { return writeCalls.load(); }

void ThreadCallWatch::note(bool write) {
    if (!watching.load(std::memory_order_relaxed)) return;
    if (watched.load() != std::this_thread::get_id()) return;
    ++calls;
    if (write) ++writeCalls;
}
