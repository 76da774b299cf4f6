// Scratch files of the fuzz harnesses: the readers under test take paths, so
// each input is written to a file in a folder of this process, which is
// removed when the process ends.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

class FuzzFiles {
  public:
    // The folder of this process ("/tmp/tabulon-fuzz-XXXXXX/"), made on first use.
    static const std::string& folder() {
        static FuzzFiles files;
        return files.folder_;
    }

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
    FuzzFiles() {
        char pattern[] = "/tmp/tabulon-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        folder_ = made ? std::string(made) + "/" : std::string("/tmp/");
    }
    ~FuzzFiles() {
        std::error_code ignored;
        if (folder_ != "/tmp/") std::filesystem::remove_all(folder_, ignored);
    }
    std::string folder_;
};
