#include "platform/native/SharedLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

std::vector<std::string> SharedLibrary::modulePlaces(const std::string& fileName, const char* builtPath) {
    std::string executable;
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0) executable.assign(self, static_cast<size_t>(n));
    std::string buildTree;
#ifdef TABULON_BUILD_TREE
    // Compared in its resolved form, as the kernel gives the executable's.
    char resolved[PATH_MAX];
    buildTree = ::realpath(TABULON_BUILD_TREE, resolved) != nullptr ? resolved : TABULON_BUILD_TREE;
#endif
    return modulePlacesFor(fileName, builtPath, executable, buildTree);
}

std::vector<std::string> SharedLibrary::modulePlacesFor(const std::string& fileName, const char* builtPath,
                                                        const std::string& executable, const std::string& buildTree) {
    std::vector<std::string> places;
    const size_t slash = executable.find_last_of('/');
    if (slash != std::string::npos) places.push_back(executable.substr(0, slash + 1) + "../lib/tabulon/" + fileName);
    std::string tree = buildTree;
    while (tree.size() > 1 && tree.back() == '/') tree.pop_back();
    const bool inBuildTree = !tree.empty() && tree != "/" && executable.size() > tree.size() + 1 &&
                             executable.compare(0, tree.size(), tree) == 0 && executable[tree.size()] == '/';
    if (builtPath != nullptr && inBuildTree) places.emplace_back(builtPath);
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
