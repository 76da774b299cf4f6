/*
 * Picks a free local name for a download by reducing the remote name to a local one, then testing
 * candidates against both the folder and the registry.
 */
#include "ui/main/global/QXCloudDownloadName.h"

#include <sys/stat.h>

#include "transfer/cloud/CloudStorageFile.h"
#include "transfer/wifi/WiFiPages.h"
#include "transfer/wifi/WiFiPortRegistry.h"

std::optional<std::string> QXCloudDownloadName(const std::string& remoteName, const std::string& folder) {
    const std::optional<std::string> local = cloudLocalFileName(remoteName);
    if (!local) return std::nullopt;
    const WiFiPortRegistry& registry = WiFiPortRegistry::shared();
    const auto held = [&](const std::string& name) {
        return registry.isInUse(folder + name) || registry.isOffered(folder + name);
    };
    const std::string name = wifi_upload_store_name(
        *local,
        [&](const std::string& candidate) {
            struct stat info{};
            // lstat() does not follow links, so a dangling link also counts as taken; the registry
            // is asked even when no such file exists.
            return lstat((folder + candidate).c_str(), &info) == 0 || held(candidate);
        },
        held(*local));
    if (name.empty()) return std::nullopt;
    return name;
}
