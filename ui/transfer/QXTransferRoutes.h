// The one place each transfer screen that is still to come is reached
// through: the cloud file browser (choose a file to import from a cloud
// drive) and the Wi-Fi import screen. Until they are built each route pushes
// a title-only screen holding the working set it was given.
// Main thread only.
#pragma once

#include <memory>

class QXBaseViewController;
class QXSourceContainer;

namespace QXTransferRoutes {
using Container = std::shared_ptr<QXSourceContainer>;

// cloudType: 0 Dropbox, 1 Google Drive, 3 Box. `parent` is the screen an
// import returns to.
void showSelectCloudFile(QXBaseViewController* from, int cloudType, const Container& container,
                         QXBaseViewController* parent);
void showWiFiImport(QXBaseViewController* from, const Container& container, QXBaseViewController* parent);
}  // namespace QXTransferRoutes
