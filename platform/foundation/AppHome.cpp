/*
 * Finds the application's home folder from the environment and makes the folders in it. The root
 * is worked out afresh on each call to current(), but its folders are made only once per root in a
 * process. The path methods only join names and do not touch the disk.
 */
#include "platform/foundation/AppHome.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "platform/foundation/PlatformResult.h"
#include "platform/native/OwnerOnlyFiles.h"
#include "platform/native/util_native.h"

namespace {

// An unset variable and an empty one look the same to callers.
std::string envValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Stops at one character so that "/" itself survives; "/data//" becomes "/data".
std::string stripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// In "/srv", "work" becomes "/srv/work"; "." and ".." parts are left in. If the current folder
// cannot be read, the path comes back still relative.
std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::vector<char> buffer(4096);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) return path;
    std::string cwd(buffer.data());
    return stripTrailingSlashes(cwd) + "/" + path;
}

std::string userHomeFolder() {
    std::string home = envValue("HOME");
    if (!home.empty()) return home;
    // sysconf gives -1 when the system sets no limit, hence the fallback size.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return found->pw_dir;
    }
    return "/tmp";
}

}  // namespace

AppHome::AppHome(std::string root) : root_(stripTrailingSlashes(std::move(root))) {}

// With TABULON_HOME unset and XDG_DATA_HOME set to "/data/", the root is "/data/tabulon".
std::string AppHome::resolveRoot() {
    std::string root = envValue("TABULON_HOME");
    if (root.empty()) {
        std::string data = envValue("XDG_DATA_HOME");
        // The XDG base-directory rules ignore a relative value.
        if (data.empty() || data[0] != '/') data = userHomeFolder() + "/.local/share";
        root = stripTrailingSlashes(data) + "/tabulon";
    }
    return stripTrailingSlashes(absolutePath(root));
}

AppHome AppHome::current() {
    static std::mutex mutex;
    static std::set<std::string> made;
    AppHome home(resolveRoot());
    std::lock_guard<std::mutex> lock(mutex);
    // A root is remembered only once its folders were made, so a failure is logged and tried again
    // on the next call. The home is returned either way.
    if (made.count(home.root()) == 0) {
        if (home.ensureFolders() == kPlatformOk) {
            made.insert(home.root());
        } else {
            util_log_native("AppHome: cannot create the folders of " + home.root());
        }
    }
    return home;
}

std::string AppHome::libraryPath() const {
    return root_ + "/Library";
}
std::string AppHome::preferencesPath() const {
    return root_ + "/Library/Preferences";
}
std::string AppHome::documentsPath() const {
    return root_ + "/Documents";
}
std::string AppHome::tmpPath() const {
    return root_ + "/tmp";
}

// Works from the leaf up to the first folder that exists, then makes the missing ones on the way
// back. For "/a/b/c" with only "/a" present, "b" is made with 0755 and "c" with `mode`. A folder
// already there keeps its permissions.
int32_t AppHome::makeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return kPlatformErrInvalidArgument;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? kPlatformOk : kPlatformErrIo;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        // Parents get the usual permissions; only the leaf takes the given mode.
        int32_t parent = makeFolders(path.substr(0, slash), 0755);
        if (parent != kPlatformOk) return parent;
    }
    // EEXIST is let through because another process may have made the path since the first stat;
    // the stat below then checks that it is a folder.
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        return kPlatformErrIo;
    }
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? kPlatformOk : kPlatformErrIo;
}

int32_t AppHome::ensureFolders() const {
    // The root goes first, and Library before Preferences, because a folder made as a missing
    // parent would get 0755 instead of 0700.
    int32_t result = makeFolders(root_, 0700);
    for (const std::string& folder : {libraryPath(), preferencesPath(), documentsPath(), tmpPath()}) {
        if (result != kPlatformOk) break;
        result = makeFolders(folder, 0700);
        // A home an older run made keeps its folders: they are narrowed here.
        if (result == kPlatformOk && util_make_owner_only(folder) != 0) result = kPlatformErrIo;
    }
    return result;
}
