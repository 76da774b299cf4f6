#include "platform/native/util_parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

size_t util_usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

void util_parallel_for(size_t count, const std::function<void(size_t)>& body, size_t perCore,
                       size_t perThread) {
    static const size_t cores = util_usable_cores();
    const size_t threads = std::min<size_t>(
        {8, cores * perCore, count / std::max<size_t>(perThread, 1) + 1, std::max<size_t>(count, 1)});
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) body(i);
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (size_t t = 1; t < threads; ++t) {
        // A thread the system refuses leaves its share to the others: the
        // caller's own thread takes items until none is left.
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& t : pool) t.join();
}
