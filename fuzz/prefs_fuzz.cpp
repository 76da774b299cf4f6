// The preferences file on any bytes: load (a damaged file is kept aside) and
// read every key in each type. (Writes are left out: each one syncs the disk.)
#include <cstdint>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "platform/foundation/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = FuzzFiles::emptyFolder("prefs");
    const std::string path =
        FuzzFiles::write("prefs/" + std::string(UserDefaults::kFileName), data, size);
    if (path.empty()) return 0;
    UserDefaults defaults(path);
    for (const std::string& key : defaults.allKeys()) {
        defaults.stringForKey(key);
        defaults.integerForKey(key);
        defaults.doubleForKey(key);
        defaults.boolForKey(key);
    }
    return 0;
}
