// Packs an export into a zip archive with minizip: each entry deflated at the
// default level, stamped with its file's modification time, and, with a
// password, encrypted with the zip format's traditional encryption (the
// password taken as ASCII text). Files are streamed in blocks, never held
// whole; an entry of 4 GiB or more is written with Zip64 records.
//
// Every create, add, write and close is checked. The archive is written
// under a working name beside the target and renamed over the target only
// when it closed cleanly, so a failure (a full disk, an unreadable output
// file, a stop) leaves no half-written file under the target's name and
// leaves an older file of that name as it was.
//
// One packer per archive, on one thread (the export's worker).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ExportArchive {
  public:
    enum Result : int32_t {
        kOk = 0,
        kCannotCreate = -1,   // the archive file cannot be created
        kCannotRead = -2,     // a file to add cannot be read
        kWriteFailed = -3,    // adding or closing failed (a full disk)
        kStopped = -4,        // the stop check asked to end
    };

    struct Entry {
        std::string name;  // name inside the archive ("images/" for a folder)
        std::string path;  // the file; empty for a folder entry
        bool optional = false;  // left out when unreadable instead of failing
    };

    // `target` is the archive's final path; `password` empty for none.
    ExportArchive(std::string target, std::string password);

    // Writes the entries in order. Before each entry from `firstReported` on
    // (1-based), `beforeEntry` gets its number among them and their count,
    // and ends the packing (kStopped) when it answers false.
    int32_t write(const std::vector<Entry>& entries, size_t firstReported,
                  const std::function<bool(size_t number, size_t total)>& beforeEntry);

    // The entries left out because they could not be read.
    const std::vector<std::string>& skipped() const { return skipped_; }

    // Test hook: every archive written afterwards fails as a full disk once
    // `bytes` bytes have gone into it (negative: no limit).
    static void setWriteLimitForTesting(int64_t bytes);

  private:
    std::string target_;
    std::string password_;
    std::vector<std::string> skipped_;
};
