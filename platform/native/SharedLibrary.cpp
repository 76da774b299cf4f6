#include "platform/native/SharedLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

std::vector<std::string> SharedLibrary::modulePlaces(const std::string& fileName, const char* builtPath) {
    std::vector<std::string> places;
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0) {
        std::string folder(self, static_cast<size_t>(n));
        folder.erase(folder.find_last_of('/') + 1);
        places.push_back(folder + "../lib/tabulon/" + fileName);
    }
    if (builtPath != nullptr) places.emplace_back(builtPath);
    return places;
}

int SharedLibrary::open(const std::vector<std::string>& candidates) {
    if (handle_ != nullptr) return 0;
    error_.clear();
    for (const std::string& candidate : candidates) {
        handle_ = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            error_.clear();
            return 0;
        }
        const char* why = ::dlerror();
        error_ = why != nullptr ? why : candidate + " cannot be loaded";
    }
    if (candidates.empty()) error_ = "no library to load";
    return -1;
}

void* SharedLibrary::symbol(const char* name) {
    if (handle_ == nullptr) return nullptr;
    void* found = ::dlsym(handle_, name);
    if (found == nullptr && error_.empty()) error_ = std::string("the library lacks ") + name;
    return found;
}
