// The one place each transfer screen that is still to come is reached
// through: the cloud file browser (choose a file to import from a cloud
// drive) and the Wi-Fi import screen. Until they are built each route pushes
// a title-only screen holding the working set it was given.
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
