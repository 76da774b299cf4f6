// The reader's large buffers: one freed is handed out again to the next
// buffer of its size with its pages still in place, and the buffers kept
// for that stay within a few megabytes, the rest being given back.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "formats/xlsx/XlsxSmallPages.h"

namespace {

// The text window's buffer size: a piece of 1 MiB behind 64 KiB of room.
constexpr size_t kWindowBytes = (size_t(1) << 20) + (size_t(64) << 10);

size_t pageSize() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The pages of [p, p + bytes) resident now; -1 when the range is not mapped.
long residentPages(const void* p, size_t bytes) {
    const size_t page = pageSize();
    std::vector<unsigned char> flags((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(p), bytes, flags.data()) != 0) return errno == ENOMEM ? -1 : -2;
    long resident = 0;
    for (unsigned char f : flags) resident += f & 1;
    return resident;
}

TEST(XlsxSmallPages, AFreedBufferIsHandedOutAgainWithItsPagesInPlace) {
    XlsxSmallPages<char> pages;
    const long all = static_cast<long>(kWindowBytes / pageSize());
    char* first = pages.allocate(kWindowBytes);
    std::memset(first, 'x', kWindowBytes);
    ASSERT_EQ(all, residentPages(first, kWindowBytes));
    pages.deallocate(first, kWindowBytes);
    // The next window's buffer: nothing to fault in before it is written.
    char* second = pages.allocate(kWindowBytes);
    EXPECT_EQ(first, second);
    EXPECT_EQ(all, residentPages(second, kWindowBytes));
    // As a vector takes it: every byte set as asked, whatever it held.
    pages.deallocate(second, kWindowBytes);
    std::vector<char, XlsxSmallPages<char>> window(kWindowBytes);
    EXPECT_EQ(window.end(), std::find_if(window.begin(), window.end(), [](char c) { return c != 0; }));
    // Buffers below the mapping size come from the heap as before.
    std::vector<char, XlsxSmallPages<char>> small(XlsxSmallPages<char>::kMapFrom - 1, 'y');
    EXPECT_EQ('y', small.back());
}

TEST(XlsxSmallPages, TheBuffersKeptStayWithinAFewMegabytes) {
    XlsxSmallPages<char> pages;
    std::vector<char*> buffers;
    for (int i = 0; i < 8; ++i) {
        buffers.push_back(pages.allocate(kWindowBytes));
        std::memset(buffers.back(), 'x', kWindowBytes);
    }
    for (char* p : buffers) pages.deallocate(p, kWindowBytes);
    EXPECT_LE(xlsx_small_pages_kept_bytes(), size_t(4) << 20);
    // Those not kept are given back to the system.
    int mapped = 0;
    for (char* p : buffers) {
        const long resident = residentPages(p, kWindowBytes);
        ASSERT_NE(-2, resident);
        if (resident >= 0) ++mapped;
    }
    EXPECT_LE(mapped * kWindowBytes, size_t(4) << 20);
    EXPECT_GE(mapped, 1);
    // Taken again, they are kept no more.
    for (int i = 0; i < mapped; ++i) buffers[static_cast<size_t>(i)] = pages.allocate(kWindowBytes);
    EXPECT_EQ(0u, xlsx_small_pages_kept_bytes());
    for (int i = 0; i < mapped; ++i) pages.deallocate(buffers[static_cast<size_t>(i)], kWindowBytes);
}

}  // namespace
