// The file an upload is written into while it arrives. Bytes go to a fresh,
// hidden working file in the destination folder (".wifi-upload-XXXXXX",
// owner-only), so that
//   - a second upload of the same name running at the same time has a file of
//     its own, and the last one to finish replaces the other whole;
//   - an upload that fails or is abandoned (the browser went away, the disk
//     filled up) leaves the folder as it was: the working file is removed and
//     an earlier file of that name stays. A write that fails removes it at
//     once, so that a full disk is not kept full while the rest of the body
//     arrives.
// finish() cuts the multipart trailer off and renames the working file over
// the final name. Main thread of the server only (like the connection owning it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class UploadFileHandle {
  public:
    // A new working file in the folder; nullptr (and a log line) when it cannot be made.
    static std::unique_ptr<UploadFileHandle> create(const std::string& folder);
    // Removes the working file unless finish() has moved it into place.
    ~UploadFileHandle();
    UploadFileHandle(const UploadFileHandle&) = delete;
    UploadFileHandle& operator=(const UploadFileHandle&) = delete;

    // Appends the bytes. After a failed write the handle is failed() and
    // ignores further bytes; finish() then refuses.
    void write(const char* data, size_t size);
    bool failed() const { return failed_; }
    // The failed write found no room (the disk or the user's share of it full).
    bool outOfSpace() const { return outOfSpace_; }
    uint64_t size() const { return size_; }

    // Cuts the trailer that follows the file's bytes: marker is the line end
    // plus the boundary line. Scanning backwards from the end, the file is
    // truncated at the last occurrence of the marker, then at the last one
    // ending at least one byte before it (the submit field's part, when the
    // form sent one); offset 0 counts. Then renames the file to folder/name,
    // replacing a file of that name. The name must be a plain file name
    // (wifi_is_acceptable_file_name). 0, or -1 when the name is refused or
    // a write, truncation or rename failed (nothing is stored then).
    int32_t finish(const std::string& marker, const std::string& name);

    // The working file's path (tests).
    const std::string& workingPath() const { return workingPath_; }

    // The bytes the folder's file system can still take for this user
    // (statvfs); nullopt when that cannot be told.
    static std::optional<uint64_t> freeBytes(const std::string& folder);
    // Replaces what freeBytes() reports (tests); an empty probe puts statvfs back.
    using FreeSpaceProbe = std::function<std::optional<uint64_t>(const std::string& folder)>;
    static void setFreeSpaceProbe(FreeSpaceProbe probe);

    // The trailer rule on an open file descriptor of the given length: the
    // length the file keeps. Reads the file backwards in blocks.
    static int64_t lengthWithoutTrailer(int fd, uint64_t length, const std::string& marker);

  private:
    UploadFileHandle(std::string folder, std::string workingPath, int fd);

    std::string folder_;
    std::string workingPath_;
    int fd_ = -1;
    uint64_t size_ = 0;
    bool failed_ = false;
    bool outOfSpace_ = false;
    bool committed_ = false;
};
