/*
 * Works out where a module may be loaded from, loads the first candidate dlopen accepts, and looks
 * up entry points in it. modulePlaces() gathers resolved paths from the system, and
 * modulePlacesFor() decides on them by comparing strings alone. open() must succeed before
 * symbol() can find anything; both leave their failure text in error_.
 */
#include "platform/native/SharedLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

std::vector<std::string> SharedLibrary::modulePlaces(const std::string& fileName, const char* builtPath) {
    std::string executable;
    char self[PATH_MAX];
    // readlink() adds no terminating null, so the length it returns bounds the text. On failure
    // the executable stays empty and modulePlacesFor() gives no places.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0) executable.assign(self, static_cast<size_t>(n));
    std::string buildTree;
#ifdef TABULON_BUILD_TREE
    // Compared in its resolved form, as the kernel gives the executable's.
    char resolved[PATH_MAX];
    buildTree = ::realpath(TABULON_BUILD_TREE, resolved) != nullptr ? resolved : TABULON_BUILD_TREE;
#endif
    // The built module is opened by its resolved path, which must lie in the
    // resolved build tree: a link on its way that changes between the check
    // and the opening would otherwise lead the opening somewhere else.
    std::string built;
    if (builtPath != nullptr) {
        char resolvedBuilt[PATH_MAX];
        if (::realpath(builtPath, resolvedBuilt) != nullptr) built = resolvedBuilt;
    }
    return modulePlacesFor(fileName, built.empty() ? nullptr : built.c_str(), executable, buildTree);
}

std::vector<std::string> SharedLibrary::modulePlacesFor(const std::string& fileName, const char* builtPath,
                                                        const std::string& executable, const std::string& buildTree) {
    std::vector<std::string> places;
    const size_t slash = executable.find_last_of('/');
    if (slash != std::string::npos) places.push_back(executable.substr(0, slash + 1) + "../lib/tabulon/" + fileName);
    std::string tree = buildTree;
    while (tree.size() > 1 && tree.back() == '/') tree.pop_back();
    // The "/" after the prefix must match too: with the tree "/b/out", "/b/out/bin/x" lies inside
    // but "/b/out2/x" does not.
    const bool inBuildTree = !tree.empty() && tree != "/" && executable.size() > tree.size() + 1 &&
                             executable.compare(0, tree.size(), tree) == 0 && executable[tree.size()] == '/';
    const std::string built = builtPath != nullptr ? builtPath : "";
    const bool builtInTree = built.size() > tree.size() + 1 && built.compare(0, tree.size(), tree) == 0 &&
                             built[tree.size()] == '/';
    if (inBuildTree && builtInTree) places.push_back(built);
    return places;
}

int SharedLibrary::open(const std::vector<std::string>& candidates) {
    if (handle_ != nullptr) return 0;
    error_.clear();
    for (const std::string& candidate : candidates) {
        // RTLD_NOW makes an unresolved function fail here, where the next candidate can still be
        // tried, not at its first call.
        handle_ = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            error_.clear();
            return 0;
        }
        const char* why = ::dlerror();
        // Copied at once, as a later dl call may overwrite dlerror()'s text. Each failure replaces
        // the one before, so the last candidate's remains.
        error_ = why != nullptr ? why : candidate + " cannot be loaded";
    }
    if (candidates.empty()) error_ = "no library to load";
    return -1;
}

void* SharedLibrary::symbol(const char* name) {
    if (handle_ == nullptr) return nullptr;
    void* found = ::dlsym(handle_, name);
    // Only the first missing name is kept; later ones leave error_ as it is.
    if (found == nullptr && error_.empty()) error_ = std::string("the library lacks ") + name;
    return found;
}
