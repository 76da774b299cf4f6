// One entry of a folder listing: a local file of the shared documents folder
// or an entry of a cloud folder.
#pragma once

#include <cstdint>
#include <string>

class fileObject {
  public:
    bool isFolder = false;
    std::string fileName;   // the entry's name, no folder part
    int64_t modified = 0;   // last modification, seconds since 1970 UTC
    uint64_t fileSize = 0;  // bytes
    std::string fileId;     // identifier in a cloud listing; empty for local files

    // Case-insensitive comparison of the names: negative, 0 or positive.
    int compareFileName(const fileObject& other) const;
    // Folders before files; folders by name (case-insensitive); files newest first.
    int compareModified(const fileObject& other) const;
};
