/*
 * On Linux, opens the file briefly to queue its changed pages; a final symbolic link or any
 * failure is passed over.
 */
#include "platform/native/util_writeback.h"

#include <fcntl.h>
#include <unistd.h>

void util_start_writeback(const std::string& path) {
#if defined(__linux__)
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
#else
    (void)path;
#endif
}
