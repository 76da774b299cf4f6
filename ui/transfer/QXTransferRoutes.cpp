/*
 * Each route creates a screen, fills its public fields and pushes it over the caller, so the
 * fields are in place whenever the screen loads. One browser class serves both cloud routes, with
 * isSelectFolder telling them apart.
 */
#include "ui/transfer/QXTransferRoutes.h"

#include "ui/transfer/QXSelectCloudFileVC.h"
#include "ui/transfer/QXTransferNavigation.h"
#include "ui/transfer/QXWiFiImportVC.h"

namespace QXTransferRoutes {

void showSelectCloudFile(QXBaseViewController* from, CloudType cloudType, const Container& container,
                         QXBaseViewController* parent) {
    auto* screen = new QXSelectCloudFileVC();
    screen->cloudType = cloudType;
    screen->container = container;
    screen->importMainParentVC = parent;
    screen->isSelectFolder = false;
    QXPushScreen(from, screen);
}

void showSelectCloudFolder(QXBaseViewController* from, CloudType cloudType, const std::string& firstFolderPath,
                           const QString& doneTitle, std::function<void(const std::string&)> chosen) {
    auto* screen = new QXSelectCloudFileVC();
    screen->cloudType = cloudType;
    screen->isSelectFolder = true;
    screen->firstFolderPath = firstFolderPath;
    screen->selectDoneTitle = doneTitle;
    // The screen keeps the callback beyond this call, so whatever it captures must stay valid
    // until the screen can no longer call it.
    screen->selectedFolderPath = std::move(chosen);
    QXPushScreen(from, screen);
}

void showWiFiImport(QXBaseViewController* from, const Container& container, QXBaseViewController* parent) {
    auto* screen = new QXWiFiImportVC();
    screen->container = container;
    // Held as a QPointer, this reads null once the parent is destroyed.
    screen->importMainParentVC = parent;
    QXPushScreen(from, screen);
}

}  // namespace QXTransferRoutes
