// Result codes shared by the platform stand-ins: 0 for success, a negative
// code for each kind of failure. No exception leaves this library.
#pragma once

#include <cstdint>

constexpr int32_t kPlatformOk = 0;
// An argument the operation cannot take (text that is not UTF-8, a number
// that has no JSON form, an empty path).
constexpr int32_t kPlatformErrInvalidArgument = -1;
// The file system refused: a folder could not be made, a file could not be
// opened, written, synced or renamed.
constexpr int32_t kPlatformErrIo = -2;
// A file was there but its content could not be read back (kept aside).
constexpr int32_t kPlatformErrCorrupt = -3;
// A file or resource that was asked for does not exist.
constexpr int32_t kPlatformErrNotFound = -4;
// A file is larger than the reader of its kind takes (it is refused before
// it is read, so a huge file cannot exhaust memory).
constexpr int32_t kPlatformErrTooLarge = -5;
