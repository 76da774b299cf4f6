/*
 * Wraps the cloud sign-in hook in one that tries three old screen types in turn and passes
 * anything else to the hook it replaced.
 */
#include "oldversion/ui/OldCloudReturn.h"

#include "oldversion/ui/export/ExportOptionsViewController.h"
#include "oldversion/ui/settings/SettingViewController.h"
#include "oldversion/ui/transfer/SelectFromCloudViewController.h"

void InstallOldVersionCloudReturn(AppDelegate::Hooks& hooks) {
    // The earlier hook moves into the closure before the assignment overwrites it.
    hooks.deliverCloudUrl = [before = std::move(hooks.deliverCloudUrl)](Screen* waiting, const std::string& url,
                                                                        CloudType cloudType) {
        if (auto* settings = dynamic_cast<SettingViewController*>(waiting)) {
            settings->handleCloudUrl(url, cloudType);
            return;
        }
        if (auto* options = dynamic_cast<ExportOptionsViewController*>(waiting)) {
            options->handleCloudUrl(url, cloudType);
            return;
        }
        if (auto* picker = dynamic_cast<SelectFromCloudViewController*>(waiting)) {
            picker->handleCloudUrl(url, cloudType);
            return;
        }
        // A null `waiting` fails all three casts and lands here; calling an empty std::function
        // would throw.
        if (before) before(waiting, url, cloudType);
    };
}
