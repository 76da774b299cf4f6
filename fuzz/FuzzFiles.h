// Scratch files of the fuzz harnesses: the readers under test take paths, so
// each input is written to a file in a folder of this process, which is
// removed when the process ends. A harness whose every input writes and
// syncs files (a store's database, cards saved back) asks for the folder in
// memory (inMemory()): in a memory file system a sync returns at once and a
// file is made and removed without the disk's journal, where on the disk
// these waits were most of each input's time.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

class FuzzFiles {
  public:
    // The folder of this process ("/tmp/tabulon-fuzz-XXXXXX/", or under
    // /dev/shm after inMemory()), made on first use.
    static const std::string& folder() {
        static FuzzFiles files;
        return files.folder_;
    }

    // Makes the folder in the memory file system (/dev/shm) when there is
    // one with kMemoryRoom free, else in /tmp. Called before the first
    // folder(). The room is what a few harnesses running side by side may
    // take at once (an archive's extraction may write 16 MiB), so that a
    // small one (a container's 64 MiB) never fills up under a save that
    // must succeed.
    static void inMemory() { memoryWanted() = true; }
    static constexpr unsigned long long kMemoryRoom = 256ull << 20;

    // Writes the input to folder() + name and gives its path ("" when it
    // cannot be written). The file is written over and then cut to the
    // input's length, never emptied first: a file emptied and written again
    // has its blocks forced out to the disk at once on some file systems
    // (ext4), which cost a harness more time than the input itself.
    static std::string write(const std::string& name, const uint8_t* data, size_t size) {
        const std::string path = folder() + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return std::string();
        const bool ok = ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size) &&
                        ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        if (::close(fd) != 0 || !ok) return std::string();
        return path;
    }

    // An empty sub-folder of folder() (emptied when it exists), ending in "/".
    static std::string emptyFolder(const std::string& name) {
        const std::string path = folder() + name + "/";
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        std::filesystem::create_directories(path, ignored);
        return path;
    }

  private:
    static bool& memoryWanted() {
        static bool wanted = false;
        return wanted;
    }
    FuzzFiles() {
        char memory[] = "/dev/shm/tabulon-fuzz-XXXXXX";
        char disk[] = "/tmp/tabulon-fuzz-XXXXXX";
        struct statvfs fs;
        const bool room = memoryWanted() && ::statvfs("/dev/shm", &fs) == 0 &&
                          static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= kMemoryRoom;
        const char* made = room ? mkdtemp(memory) : nullptr;
        if (!made) made = mkdtemp(disk);
        folder_ = made ? std::string(made) + "/" : std::string("/tmp/");
    }
    ~FuzzFiles() {
        std::error_code ignored;
        if (folder_ != "/tmp/") std::filesystem::remove_all(folder_, ignored);
    }
    std::string folder_;
};
