// One entry of a cloud folder listing: a folder or a file the import screens
// can take. A plain value; copies are independent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct CloudStorageFile {
    // The entry is a folder ("..", the parent, is one too).
    bool isDir = false;
    // The service's handle of the entry: Dropbox its lower-case path, Google
    // Drive the file id, Box the item id; empty for "..".
    std::string fileId;
    // The name shown.
    std::string fileName;
    // Declared for callers; no client fills it.
    std::string parentId;
    // Declared for callers; no client fills it.
    std::string fileUrl;
    // Last modification, seconds since 1970-01-01 UTC; empty for ".." and for
    // Dropbox folders.
    std::optional<double> modified;
    // Size in bytes of a file; empty for ".." and for Dropbox folders.
    std::optional<int64_t> fileSize;
};

// The local file name for a remote name: "/" and "\" become "_"; ".", ".."
// and the empty name are refused (empty result), so a download never leaves
// the folder it is written to.
std::optional<std::string> cloudLocalFileName(const std::string& remoteName);
