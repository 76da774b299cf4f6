#include "platform/native/util_memory.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <cstdlib>  // the C library's own definitions, __GLIBC__ among them
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

// jemalloc's control call, present when the program links jemalloc (the
// application does; the test programs keep the C library's heap).
extern "C" int mallctl(const char* name, void* oldValue, size_t* oldLength, void* newValue,
                       size_t newLength) __attribute__((weak));

// A sanitizer build's heap is the sanitizer's own: the C library's heap is
// never made, and a trim of it from a thread acts on state it never set up
// (glibc then aborts at the thread's end, or reads a heap another thread is
// still making).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TABULON_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TABULON_SANITIZER_HEAP 1
#endif
#endif

namespace {

// Set once util_hold_free_memory was called: the free end of a heap is kept.
std::atomic<bool> heldFreeMemory{false};

}  // namespace

void util_bound_free_memory() {
#if defined(__GLIBC__)
    // The per-thread caches in front of the heap stay; only the fast bins
    // behind them, whose blocks are merged by nothing but a trim or a large
    // allocation, are turned off.
    static const bool bound = [] {
        return mallopt(M_MXFAST, 0) == 1 && (heldFreeMemory.load() || mallopt(M_TRIM_THRESHOLD, 2 << 20) == 1);
    }();
    (void)bound;
#endif
}

void util_hold_free_memory() {
#if defined(__GLIBC__)
    static const bool held = [] {
        heldFreeMemory.store(true);
        util_bound_free_memory();
        // A free end above this never occurs: only a trim gives pages back.
        return mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1;
    }();
    (void)held;
#endif
}

void util_release_free_memory() {
    if (mallctl) {
        // Every arena's unused pages at once ("4096" names them all), where
        // jemalloc would otherwise let them go over the next seconds, and
        // only while the program goes on allocating.
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
    util_bound_free_memory();
#if defined(__GLIBC__) && !defined(TABULON_SANITIZER_HEAP)
    malloc_trim(0);
#endif
}

void util_defer_huge_pages() {
#if defined(__linux__)
    // Per process, kept across fork and exec; a failure leaves the system's
    // choice, which is only a larger start.
    (void)prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
#endif
}

void util_allow_huge_pages() {
#if defined(__linux__)
    (void)prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
#endif
}

namespace {

// Sets how long each arena, and each arena made later, keeps freed pages
// (jemalloc's dirty decay, in milliseconds; 0 gives them back at once).
bool setDirtyDecay(long milliseconds) {
    if (!mallctl) return false;
    long decay = milliseconds;
    if (mallctl("arenas.dirty_decay_ms", nullptr, nullptr, &decay, sizeof decay) != 0) return false;
    unsigned arenas = 0;
    size_t length = sizeof arenas;
    if (mallctl("arenas.narenas", &arenas, &length, nullptr, 0) != 0) return false;
    bool set = true;
    for (unsigned i = 0; i < arenas; ++i) {
        const std::string name = "arena." + std::to_string(i) + ".dirty_decay_ms";
        // An arena not made yet answers an error; it takes the default above.
        int rc = mallctl(name.c_str(), nullptr, nullptr, &decay, sizeof decay);
        set = set && (rc == 0 || i > 0);
    }
    return set;
}

// The holds of util_hold_freed_pages, and the decay asked for outside them
// (applied when the last hold ends); none asked: the configured one.
std::mutex decayMutex;
int decayHolds = 0;
std::optional<long> askedDecay;

bool configuredDecay(long& milliseconds) {
    size_t length = sizeof milliseconds;
    return mallctl && mallctl("opt.dirty_decay_ms", &milliseconds, &length, nullptr, 0) == 0;
}

// Sets the decay now, or (inside a hold) for when the last hold ends.
bool askDecay(long milliseconds) {
    std::lock_guard<std::mutex> lock(decayMutex);
    askedDecay = milliseconds;
    return decayHolds > 0 ? mallctl != nullptr : setDirtyDecay(milliseconds);
}

}  // namespace

bool util_return_freed_pages_at_once() { return askDecay(0); }

void util_keep_freed_pages() {
    long configured = 0;
    if (configuredDecay(configured)) (void)askDecay(configured);
}

void util_hold_freed_pages() {
    if (!mallctl) return;
    std::lock_guard<std::mutex> lock(decayMutex);
    // -1: no decay, freed pages stay until a purge or a new setting.
    if (decayHolds++ == 0) (void)setDirtyDecay(-1);
}

void util_end_holding_freed_pages() {
    if (!mallctl) return;
    std::lock_guard<std::mutex> lock(decayMutex);
    if (decayHolds == 0 || --decayHolds > 0) return;
    long decay = 0;
    if (askedDecay) {
        decay = *askedDecay;
    } else if (!configuredDecay(decay)) {
        return;
    }
    (void)setDirtyDecay(decay);
}
