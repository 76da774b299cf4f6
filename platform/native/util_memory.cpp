#include "platform/native/util_memory.h"

#include <cstdlib>  // the C library's own definitions, __GLIBC__ among them

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void util_bound_free_memory() {
#if defined(__GLIBC__)
    // The per-thread caches in front of the heap stay; only the fast bins
    // behind them, whose blocks are merged by nothing but a trim or a large
    // allocation, are turned off.
    static const bool bound = [] {
        return mallopt(M_MXFAST, 0) == 1 && mallopt(M_TRIM_THRESHOLD, 2 << 20) == 1;
    }();
    (void)bound;
#endif
}

void util_release_free_memory() {
    util_bound_free_memory();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
