// An allocator for the reader's large buffers (the text windows): each is
// mapped on its own and kept out of transparent huge pages. The heap puts
// such buffers in 2 MB huge pages of its own, which the whole process then
// pays for in full; mapped on their own, a buffer costs the 4 KB pages it
// touches, so the reader's memory stays what it holds. Small buffers go to
// the heap as usual.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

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
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        ::madvise(p, bytes, MADV_NOHUGEPAGE);  // a hint: the buffer works either way
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < kMapFrom)
            ::operator delete(p);
        else
            ::munmap(p, bytes);
    }
    template <class U>
    bool operator==(const XlsxSmallPages<U>&) const {
        return true;
    }
};
