#include "oldversion/ui/OldWorkFolder.h"

#include <dirent.h>
#include <stdlib.h>

#include <mutex>
#include <set>
#include <vector>

#include "formats/xlsx/xlsx_package.h"
#include "oldversion/engine/CommonUtilObject.h"
#include "platform/foundation/GlobalQueue.h"

namespace {

// The working files older runs kept straight in the temporary folder, shared
// by every job: the export's outputs, the backup's workbook, the photo
// folder, the copied file and the unpacked archive of an import.
const char* const kLegacyNames[] = {"contacts.xls", "contacts.csv", "contacts.vcf", "backup.xls",
                                    "images",       "importfiles",  "$$$unzip"};
const char* const kKinds[] = {OldWorkFolder::kExport, OldWorkFolder::kBackup, OldWorkFolder::kImport};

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

bool isWorkFolderName(const std::string& name) {
    for (const char* kind : kKinds) {
        const std::string prefix = std::string(kind) + "-";
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

// Under the lock.
void clearFoldersLocked(const std::string& tmp) {
    std::vector<std::string> gone;
    if (DIR* dir = ::opendir(tmp.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (isWorkFolderName(name) && liveFolders().count(tmp + name + "/") == 0) gone.push_back(tmp + name);
        }
        ::closedir(dir);
    }
    for (const std::string& path : gone) xlsx_remove_tree(path);
}

}  // namespace

std::shared_ptr<OldWorkFolder> OldWorkFolder::make(const std::string& kind) {
    const std::string tmp = CommonUtilObject::temporaryFilePath();
    std::lock_guard<std::mutex> lock(liveMutex());
    clearFoldersLocked(tmp);
    xlsx_make_dirs(tmp);
    std::string pattern = tmp + kind + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
    const std::string path = pattern + "/";
    liveFolders().insert(path);
    return std::shared_ptr<OldWorkFolder>(new OldWorkFolder(path));
}

void OldWorkFolder::clearLeftovers(const std::string& tmp) {
    std::lock_guard<std::mutex> lock(liveMutex());
    for (const char* name : kLegacyNames) xlsx_remove_tree(tmp + name);
    clearFoldersLocked(tmp);
}

OldWorkFolder::~OldWorkFolder() {
    // Removed on the background queue: the last holder may be a screen on
    // the main thread. The folder counts as live until it is gone.
    GlobalQueue::shared().dispatchAsync([path = path_] {
        std::lock_guard<std::mutex> lock(liveMutex());
        xlsx_remove_tree(path);
        liveFolders().erase(path);
    });
}
