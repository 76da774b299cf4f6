/*
 * Turns a remote name into one local path component, "a/b" becoming "a_b", and refuses names
 * holding a NUL byte.
 */
#include "transfer/cloud/CloudStorageFile.h"

std::optional<std::string> cloudLocalFileName(const std::string& remoteName) {
    if (remoteName.empty() || remoteName == "." || remoteName == "..") return std::nullopt;
    std::string name = remoteName;
    for (char& c : name) {
        if (c == '/' || c == '\\') c = '_';
        if (c == '\0') return std::nullopt;
    }
    return name;
}
