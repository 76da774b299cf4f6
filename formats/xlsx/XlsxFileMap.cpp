#include "formats/xlsx/XlsxFileMap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>


XlsxFileMap::~XlsxFileMap() {
    close();
}

bool XlsxFileMap::open(const std::string& path) {
    close();
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && st.st_size > 0) {
        // Populated at once: the text is read whole, and one call that maps
        // every page costs far less than a fault per page.
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ,
                       MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p == MAP_FAILED) {
            ok = false;
        } else {
            madvise(p, static_cast<size_t>(st.st_size), MADV_SEQUENTIAL);
            mData = static_cast<const char*>(p);
            mSize = static_cast<size_t>(st.st_size);
            mMapped = true;
        }
    }
    ::close(fd);
    return ok;
}

char* XlsxFileMap::allocate(size_t size) {
    close();
    if (size == 0) return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    // A hint: without huge pages the small pages are faulted in as they are
    // written. Nothing is touched up front, so a size that overstates the
    // text costs address space only.
    madvise(p, size, MADV_HUGEPAGE);
    mData = static_cast<const char*>(p);
    mSize = size;
    mMapped = true;
    return static_cast<char*>(p);
}

void XlsxFileMap::close() {
    if (mMapped) munmap(const_cast<char*>(mData), mSize);
    mData = nullptr;
    mSize = 0;
    mMapped = false;
}
