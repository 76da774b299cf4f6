// The one place the import and export screens reach the cloud file browser
// (a file to import, or an export's folder) and the Wi-Fi import screen
// through.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QString>

#include "transfer/cloud/CloudType.h"

class QXBaseViewController;
class QXSourceContainer;

namespace QXTransferRoutes {
using Container = std::shared_ptr<QXSourceContainer>;

// `parent` is the screen an import returns to.
void showSelectCloudFile(QXBaseViewController* from, CloudType cloudType, const Container& container,
                         QXBaseViewController* parent);
// The cloud folder browser choosing an export's folder: opens at
// `firstFolderPath`, its toolbar button titled `doneTitle` hands the folder
// shown to `chosen`.
void showSelectCloudFolder(QXBaseViewController* from, CloudType cloudType, const std::string& firstFolderPath,
                           const QString& doneTitle, std::function<void(const std::string& path)> chosen);
void showWiFiImport(QXBaseViewController* from, const Container& container, QXBaseViewController* parent);
}  // namespace QXTransferRoutes
