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

// Reads a whole file. kPlatformOk, kPlatformErrNotFound or kPlatformErrIo.
int32_t foundation_read_file(const std::string& path, std::string& bytes);

// Removes temporary files that foundation_write_file_atomically left beside the
// path when its process died before the rename (their process no longer runs).
void foundation_remove_stale_temporaries(const std::string& path);
