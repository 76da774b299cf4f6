// Small helpers of the platform stand-ins that callers above may use too:
// whole-file reads and atomic writes.
#pragma once

#include <cstdint>
#include <string>

// Replaces the file with the bytes atomically: they go to a temporary file in
// the same folder ("<path>.tmp-<pid>-<n>"), which is synced and renamed over
// the path, and the folder is synced. On failure the old file is untouched and
// the temporary file removed. kPlatformOk, kPlatformErrInvalidArgument (empty
// path) or kPlatformErrIo.
int32_t foundation_write_file_atomically(const std::string& path, const std::string& bytes,
                                         unsigned mode = 0644);

// Copies the file at `source` over `destination` atomically, the same way:
// the bytes are streamed into a temporary file in the destination's folder,
// synced and renamed over it. On failure (source unreadable, folder not
// writable, disk full) the old destination is untouched and the temporary
// file removed. A source that is the destination itself is left as it is.
// kPlatformOk, kPlatformErrInvalidArgument (an empty path), kPlatformErrNotFound
// (no source) or kPlatformErrIo.
int32_t foundation_copy_file_atomically(const std::string& source, const std::string& destination,
                                        unsigned mode = 0644);

// Reads a whole file. kPlatformOk, kPlatformErrNotFound or kPlatformErrIo.
int32_t foundation_read_file(const std::string& path, std::string& bytes);
// The same, refusing with kPlatformErrTooLarge (bytes left empty, nothing
// read) a file of more than maxBytes, or one that grows past it while read.
int32_t foundation_read_file(const std::string& path, std::string& bytes, uint64_t maxBytes);

// Removes temporary files that foundation_write_file_atomically left beside the
// path when its process died before the rename (their process no longer runs).
void foundation_remove_stale_temporaries(const std::string& path);

// Keeps a file that could not be read aside, so that what is written in its
// place never replaces it: renames it to "<path>.corrupt-<UTC time>" (with
// "-2", "-3"... when that name is taken) in the same folder and returns the
// new path, or "" when it could not be renamed.
std::string foundation_keep_aside(const std::string& path);
