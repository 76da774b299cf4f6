// The reader's large buffers: one freed is handed out again to the next
// buffer of its size with its pages still in place, and the buffers kept
// for that are the last ones freed, within a few megabytes, the rest being
// given back.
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

TEST(XlsxSmallPages, TheBuffersFreedLastAreKeptWithinAFewMegabytes) {
    XlsxSmallPages<char> pages;
    std::vector<char*> buffers;
    for (int i = 0; i < 8; ++i) {
        buffers.push_back(pages.allocate(kWindowBytes));
        std::memset(buffers.back(), 'x', kWindowBytes);
    }
    for (char* p : buffers) pages.deallocate(p, kWindowBytes);
    EXPECT_LE(xlsx_small_pages_kept_bytes(), size_t(4) << 20);
    // The last ones freed stay mapped, as many as the bound holds; the
    // others are given back to the system.
    const size_t fit = (size_t(4) << 20) / kWindowBytes;
    for (size_t i = 0; i < buffers.size(); ++i) {
        const long resident = residentPages(buffers[i], kWindowBytes);
        ASSERT_NE(-2, resident);
        if (i + fit < buffers.size())
            EXPECT_EQ(-1, resident) << i;
        else
            EXPECT_EQ(static_cast<long>(kWindowBytes / pageSize()), resident) << i;
    }
    // Taken again, they are kept no more.
    for (size_t i = 0; i < fit; ++i) buffers[i] = pages.allocate(kWindowBytes);
    EXPECT_LT(xlsx_small_pages_kept_bytes(), kWindowBytes);
    for (size_t i = 0; i < fit; ++i) pages.deallocate(buffers[i], kWindowBytes);
}

}  // namespace
