// Work spread over the cores the process may run on.
#pragma once

#include <cstddef>
#include <functional>

// The cores this process may run on (its affinity, which a pinned process
// narrows), at least one.
size_t util_usable_cores();

// Calls `body` for 0 .. count-1 on up to eight threads (the caller's among
// them), no more than there are items: `perCore` threads a usable core, and
// a thread for each `perThread` items beyond the caller's (a list shorter
// than that runs on the caller alone). Returns once every call has returned.
void util_parallel_for(size_t count, const std::function<void(size_t)>& body, size_t perCore = 1,
                       size_t perThread = 64);
