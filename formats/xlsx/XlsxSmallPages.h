// An allocator for the reader's large buffers (the text windows, the blocks
// of the row list): each is mapped on its own and kept out of transparent
// huge pages. The heap puts such buffers in 2 MB huge pages of its own,
// which the whole process then pays for in full; mapped on their own, a
// buffer costs the 4 KB pages it touches, so the reader's memory stays what
// it holds. Small buffers go to the heap as usual.
//
// The mappings freed last are kept (xlsx_small_pages_keep, a few MB in all) and
// handed out again for a buffer of the same size: the next window or block
// then writes into pages already there instead of faulting fresh ones in
// (each of which the system must clear first), and no unmapping interrupts
// the process's other threads to drop their address translations.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

// A kept mapping of exactly `bytes`, or null when none is kept.
void* xlsx_small_pages_take(size_t bytes);
// Keeps the mapping p of `bytes` for a later buffer of that size, unmapping
// the mappings kept longest when the kept ones would otherwise hold more than
// their bound; false when p alone is larger than that (the caller unmaps it).
bool xlsx_small_pages_keep(void* p, size_t bytes);
// The bytes of the mappings kept now.
size_t xlsx_small_pages_kept_bytes();

template <class T>
struct XlsxSmallPages {
    using value_type = T;
    // From this size on a buffer is mapped on its own.
    static constexpr size_t kMapFrom = size_t(64) << 10;

    XlsxSmallPages() = default;
    template <class U>
    XlsxSmallPages(const XlsxSmallPages<U>&) {}

    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < kMapFrom) return static_cast<T*>(::operator new(bytes));
        if (void* kept = xlsx_small_pages_take(bytes)) return static_cast<T*>(kept);
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        ::madvise(p, bytes, MADV_NOHUGEPAGE);  // a hint: the buffer works either way
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < kMapFrom)
            ::operator delete(p);
        else if (!xlsx_small_pages_keep(p, bytes))
            ::munmap(p, bytes);
    }
    template <class U>
    bool operator==(const XlsxSmallPages<U>&) const {
        return true;
    }
};
