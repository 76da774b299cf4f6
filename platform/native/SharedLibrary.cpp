#include "platform/native/SharedLibrary.h"

#include <dlfcn.h>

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
