#include "oldversion/ui/OldWorkFolder.h"

#include <dirent.h>
#include <stdlib.h>

#include <mutex>
#include <set>
#include <vector>

#include "formats/xlsx/xlsx_package.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "platform/foundation/GlobalQueue.h"
#include "platform/native/TestGate.h"

namespace {

// The working files older runs kept straight in the temporary folder, shared
// by every job: the export's outputs, the backup's workbook, the photo
// folder, the copied file and the unpacked archive of an import.
const char* const kLegacyNames[] = {"contacts.xls", "contacts.csv", "contacts.vcf", "backup.xls",
                                    "images",       "importfiles",  "$$$unzip"};
const char* const kKinds[] = {OldWorkFolder::kExport, OldWorkFolder::kBackup, OldWorkFolder::kImport,
                              OldWorkFolder::kPreview};

// Both are never destroyed: a folder let go just before the process ends is
// removed on the background queue while the process's statics are destroyed.
std::mutex& liveMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The folders held by live jobs of this process.
std::set<std::string>& liveFolders() {
    static auto* folders = new std::set<std::string>;
    return *folders;
}

// Passed before each folder is removed (tests hold a removal there); never
// destroyed, like the two above.
TestGate& removingGate() {
    static auto* gate = new TestGate;
    return *gate;
}

bool isWorkFolderName(const std::string& name) {
    for (const char* kind : kKinds) {
        const std::string prefix = std::string(kind) + "-";
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

// Under the lock: the folders in `tmp` that no live job holds. They are
// counted as live from here on, so that no other caller removes them too;
// removeClaimed removes them outside the lock and lets them go.
std::vector<std::string> claimLeftoversLocked(const std::string& tmp) {
    std::vector<std::string> gone;
    if (DIR* dir = ::opendir(tmp.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (isWorkFolderName(name) && liveFolders().count(tmp + name + "/") == 0) gone.push_back(tmp + name + "/");
        }
        ::closedir(dir);
    }
    for (const std::string& path : gone) liveFolders().insert(path);
    return gone;
}

// Removes claimed folders without holding the lock: a large folder takes
// time to remove, and every job takes the lock to start.
void removeClaimed(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        removingGate().pass();
        xlsx_remove_tree(path);
    }
    std::lock_guard<std::mutex> lock(liveMutex());
    for (const std::string& path : paths) liveFolders().erase(path);
}

}  // namespace

void OldWorkFolder::setRemovingHookForTesting(std::function<void()> hook) { removingGate().set(std::move(hook)); }

std::shared_ptr<OldWorkFolder> OldWorkFolder::make(const std::string& kind) {
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    std::vector<std::string> leftovers;
    std::shared_ptr<OldWorkFolder> made;
    {
        std::lock_guard<std::mutex> lock(liveMutex());
        leftovers = claimLeftoversLocked(tmp);
        xlsx_make_dirs(tmp);
        std::string pattern = tmp + kind + "-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            const std::string path = pattern + "/";
            liveFolders().insert(path);
            made.reset(new OldWorkFolder(path));
        }
    }
    removeClaimed(leftovers);
    return made;
}

void OldWorkFolder::clearLeftovers(const std::string& tmp) {
    std::vector<std::string> leftovers;
    {
        std::lock_guard<std::mutex> lock(liveMutex());
        leftovers = claimLeftoversLocked(tmp);
    }
    // No job uses the older runs' names any more: they go without the lock.
    for (const char* name : kLegacyNames) xlsx_remove_tree(tmp + name);
    removeClaimed(leftovers);
}

OldWorkFolder::~OldWorkFolder() {
    // Removed on the background queue: the last holder may be a screen on
    // the main thread. The folder counts as live until it is gone; the lock
    // is not held while it is removed.
    GlobalQueue::shared().dispatchAsync([path = path_] { removeClaimed({path}); });
}
