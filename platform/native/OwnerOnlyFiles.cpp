#include "platform/native/OwnerOnlyFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int32_t util_make_owner_only(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : -1;
    if (S_ISLNK(info.st_mode) || info.st_uid != geteuid()) return 0;
    const mode_t mode = info.st_mode & 07777;
    const mode_t wanted = mode & (S_ISDIR(info.st_mode) ? 0700 : 0600);
    if (mode == wanted) return 0;
    return chmod(path.c_str(), wanted) == 0 ? 0 : -1;
}

int32_t util_prepare_owner_only_database(const std::string& path) {
    // An in-memory database, or one named by URI, has no file of this name.
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return 0;
    // Not blocking: a pipe in the database's place must not hold the start.
    // A link there is left for SQLite to open, or refuse, as before.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    int32_t result = util_make_owner_only(path);
    for (const char* side : {"-wal", "-shm", "-journal"})
        if (util_make_owner_only(path + side) != 0) result = -1;
    return result;
}
